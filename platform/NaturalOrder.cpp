#include "platform/NaturalOrder.h"

#include <QRegularExpression>
#include <QVector>

namespace vexlo {

namespace {

// One piece of a name for the natural order: a run of digits compares by
// value, a run of other characters as text.
struct NameToken {
    bool isNumber = false;
    quint64 value = 0;
    QString text;
};

QVector<NameToken> naturalKey(const QString& name)
{
    // sda … sdz, sdaa: the drive letters count in bijective base 26.
    static const QRegularExpression lettered(QStringLiteral("^(sd|vd|hd|xvd)([a-z]+)$"));
    const QRegularExpressionMatch m = lettered.match(name);
    if (m.hasMatch()) {
        quint64 value = 0;
        for (const QChar c : m.captured(2))
            value = value * 26 + static_cast<quint64>(c.unicode() - 'a' + 1);
        return {NameToken{false, 0, m.captured(1)}, NameToken{true, value, {}}};
    }
    QVector<NameToken> key;
    static const QRegularExpression piece(QStringLiteral("\\d+|\\D+"));
    auto it = piece.globalMatch(name);
    while (it.hasNext()) {
        const QString text = it.next().captured(0);
        NameToken token;
        token.isNumber = text.at(0).isDigit();
        if (token.isNumber)
            token.value = text.toULongLong();
        else
            token.text = text;
        key << token;
    }
    return key;
}

} // namespace

// Natural name order: sdb < sdc < sdaa, nvme2n1 < nvme10n1.
bool naturalNameLess(const QString& a, const QString& b)
{
    const QVector<NameToken> x = naturalKey(a), y = naturalKey(b);
    for (int i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i].isNumber != y[i].isNumber)
            return x[i].isNumber;
        if (x[i].isNumber && x[i].value != y[i].value)
            return x[i].value < y[i].value;
        if (!x[i].isNumber && x[i].text != y[i].text)
            return x[i].text < y[i].text;
    }
    return x.size() != y.size() ? x.size() < y.size() : a < b;
}

} // namespace vexlo
