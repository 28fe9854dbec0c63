#pragma once

// Helpers for images of the widget-based windows: high-density variants of
// image resources, recognising JPEG and PNG data, tinting pixmaps and icons.

#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Base
{
namespace Graphics
{

// With a scale above 1 every ".png" becomes "@2x.png" and every ".gif"
// "@2x.gif" (matched in any case); otherwise the name as given.
QString deviceDependentResource(const QString& name, double scale);
bool isJpeg(const std::vector<unsigned char>& data);
bool isPng(const std::vector<unsigned char>& data);
// The image at its own pixel size, taken from its "@2x" variant when the
// application's device pixel ratio asks for one.
QPixmap deviceDependentPixmap(const QString& name);
// Every pixel takes the colour and keeps its own transparency.
QPixmap colorOverlay(const QPixmap& pixmap, QColor color);
// Only the normal mode and off state are carried over.
QIcon colorOverlay(const QIcon& icon, QColor color);

} // namespace Graphics
} // namespace Base
