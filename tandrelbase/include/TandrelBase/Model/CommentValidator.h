#pragma once

// Two checks of a comment text for QML: whether the engine's caption rules
// accept it (length in UTF-16 units, hashtags, mentions, repetition), and
// whether it is spam-like (fewer than two words). Stateless.

#include <QObject>
#include <QString>

namespace TandrelBase
{
namespace Model
{

class CommentValidator : public QObject
{
    Q_OBJECT

public:
    explicit CommentValidator(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool validate(const QString& text) const;
    // An empty text, white space only or a single word.
    Q_INVOKABLE bool isSpamlikeComment(const QString& text) const;
};

} // namespace Model
} // namespace TandrelBase
