#pragma once

// The feedback value types that travel in signals and variants: a message of
// the message feed with its actions, and a promotion ready for display.
// Every file that includes this header holds one registration object; the
// first one constructed registers the types with Qt's meta-type system.

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPixmap>
#include <QString>

namespace Feedback
{

struct MessageAction
{
    QString title;
    QString url;
};

struct Message
{
    QString id;
    QString title;
    QString content;
    bool permanent = false;
    QList<MessageAction> actions;
    QMap<QString, QString> attributes;
};

struct Ad
{
    bool valid = false;
    QString id;
    QString url;
    QString text;
    // Null when the banner is missing or does not decode.
    QPixmap banner;
};

class MetaTypeInit
{
public:
    MetaTypeInit();
    ~MetaTypeInit();

    static int initCount;
};

static MetaTypeInit metaTypeInit;

} // namespace Feedback

// Their members are Qt's implicitly shared values: moved by memcpy.
Q_DECLARE_TYPEINFO(Feedback::MessageAction, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(Feedback::Message, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(Feedback::Ad, Q_MOVABLE_TYPE);

Q_DECLARE_METATYPE(Feedback::MessageAction)
Q_DECLARE_METATYPE(Feedback::Message)
Q_DECLARE_METATYPE(Feedback::Ad)
