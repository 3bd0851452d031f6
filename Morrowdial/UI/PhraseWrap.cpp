#include "UI/PhraseWrap.h"

namespace {

bool isHan(QChar character)
{
    return character.script() == QChar::Script_Han;
}

} // namespace

namespace PhraseWrap {

QString joined(const QString& text)
{
    QString result;
    result.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && isHan(text.at(i - 1)) && isHan(text.at(i)))
            result.append(joiner);
        result.append(text.at(i));
    }
    return result;
}

} // namespace PhraseWrap
