<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>温热</source>
        <translation>Warm</translation>
    </message>
    <message>
        <source>较热</source>
        <translation>Hot</translation>
    </message>
    <message>
        <source>过热</source>
        <translation>Overheating</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
</context>
</TS>
