/*
 * Offers comment checks to QML: validate passes the text to a library check, isSpamlikeComment
 * counts its words.
 */
#include "TandrelBase/Model/CommentValidator.h"

#include <QRegularExpression>

#include <velquor/instagramcommunity/scheduling/CheckComments.h>

namespace TandrelBase
{
namespace Model
{

bool CommentValidator::validate(const QString& text) const
{
    return velquor::instagramcommunity::CheckComments::check(text.toStdString());
}

bool CommentValidator::isSpamlikeComment(const QString& text) const
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Blank text gives 0 parts and "nice" gives 1, so both return true; "nice photo" gives 2.
    return text.split(whitespace, Qt::SkipEmptyParts).size() <= 1;
}

} // namespace Model
} // namespace TandrelBase
