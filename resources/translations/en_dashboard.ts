<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>总览</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>屏幕时间</source>
        <translation>Screen Time</translation>
    </message>
    <message>
        <source>组件管理</source>
        <translation>Cards</translation>
    </message>
    <message>
        <source>数据在本机处理</source>
        <translation>Data stays on this computer</translation>
    </message>
    <message>
        <source>看看怎么用</source>
        <translation>Show Me Around</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>刷新所有数据（⌘R）</source>
        <translation>Refresh all data (Ctrl+R)</translation>
    </message>
    <message>
        <source>打开设置（⌘,）</source>
        <translation>Open Settings (Ctrl+,)</translation>
    </message>
    <message>
        <source>白日依山尽，黄河入海流。</source>
        <translation>The white sun sinks behind the hills; the Yellow River flows into the sea.</translation>
    </message>
    <message>
        <source>王之涣《登鹳雀楼》</source>
        <translation>Wang Zhihuan, “On the Stork Tower”</translation>
    </message>
    <message>
        <source>长风破浪会有时，直挂云帆济沧海。</source>
        <translation>A day will come to ride the wind and cleave the waves; I'll hoist my sail and cross the vast sea.</translation>
    </message>
    <message>
        <source>李白《行路难·其一》</source>
        <translation>Li Bai, “Hard Is the Way, No. 1”</translation>
    </message>
    <message>
        <source>海上生明月，天涯共此时。</source>
        <translation>Over the sea the bright moon rises; far apart, we share this moment.</translation>
    </message>
    <message>
        <source>张九龄《望月怀远》</source>
        <translation>Zhang Jiuling, “Gazing at the Moon, Thinking of One Far Away”</translation>
    </message>
    <message>
        <source>山重水复疑无路，柳暗花明又一村。</source>
        <translation>Hills on hills, streams on streams, no road it seems; then shady willows, bright flowers, another village.</translation>
    </message>
    <message>
        <source>陆游《游山西村》</source>
        <translation>Lu You, “A Visit to a Village West of the Hills”</translation>
    </message>
    <message>
        <source>会当凌绝顶，一览众山小。</source>
        <translation>One day I shall stand on the highest peak and see all other mountains small below.</translation>
    </message>
    <message>
        <source>杜甫《望岳》</source>
        <translation>Du Fu, “Gazing at the Mountain”</translation>
    </message>
    <message>
        <source>竹杖芒鞋轻胜马，谁怕？一蓑烟雨任平生。</source>
        <translation>Bamboo staff and straw sandals beat a horse. Who's afraid? In a straw cape I'd face a lifetime of mist and rain.</translation>
    </message>
    <message>
        <source>苏轼《定风波·莫听穿林打叶声》</source>
        <translation>Su Shi, “Calming the Waves: Ignore the Rain Beating Through the Woods”</translation>
    </message>
    <message>
        <source>行到水穷处，坐看云起时。</source>
        <translation>I walk to where the stream runs out, and sit to watch the clouds rise.</translation>
    </message>
    <message>
        <source>王维《终南别业》</source>
        <translation>Wang Wei, “My Retreat at Mount Zhongnan”</translation>
    </message>
    <message>
        <source>沉舟侧畔千帆过，病树前头万木春。</source>
        <translation>Past the sunken boat a thousand sails go by; before the withered tree ten thousand trees bloom in spring.</translation>
    </message>
    <message>
        <source>刘禹锡《酬乐天扬州初逢席上见赠》</source>
        <translation>Liu Yuxi, “Reply to Letian at Our First Meeting in Yangzhou”</translation>
    </message>
    <message>
        <source>野火烧不尽，春风吹又生。</source>
        <translation>Wildfire never burns it all; the spring wind brings it back to life.</translation>
    </message>
    <message>
        <source>白居易《赋得古原草送别》</source>
        <translation>Bai Juyi, “Grass on the Ancient Plain: A Farewell”</translation>
    </message>
    <message>
        <source>不畏浮云遮望眼，自缘身在最高层。</source>
        <translation>I do not fear the floating clouds that block the view, for I stand on the highest level.</translation>
    </message>
    <message>
        <source>王安石《登飞来峰》</source>
        <translation>Wang Anshi, “Climbing Feilai Peak”</translation>
    </message>
    <message>
        <source>大漠孤烟直，长河落日圆。</source>
        <translation>In the vast desert a lone column of smoke rises straight; over the long river the setting sun is round.</translation>
    </message>
    <message>
        <source>王维《使至塞上》</source>
        <translation>Wang Wei, “On a Mission to the Frontier”</translation>
    </message>
    <message>
        <source>竹外桃花三两枝，春江水暖鸭先知。</source>
        <translation>Beyond the bamboo, two or three sprays of peach blossom; the ducks are first to know the spring river is warm.</translation>
    </message>
    <message>
        <source>苏轼《惠崇春江晚景·其一》</source>
        <translation>Su Shi, “Huichong's Spring River at Dusk, No. 1”</translation>
    </message>
    <message>
        <source>仅提取用量与时间信息，不保存、展示或上传提示词、代码和工具输出。</source>
        <translation>Only usage and timing are read; prompts, code and tool output are never stored, shown or uploaded.</translation>
    </message>
</context>
</TS>
