import QtQuick 2.15
import velquor.gui 1.1 as Gui

// Progress as a pie: an outline and a sector from the top, clockwise.
Canvas {
    id: root

    property real radius: 5
    property real progress: 0
    property color color: Gui.Theme.palette.themeProgressColor

    implicitWidth: 2 * radius
    implicitHeight: 2 * radius

    Behavior on progress {
        NumberAnimation {
            duration: 50
        }
    }

    onProgressChanged: requestPaint()
    onColorChanged: requestPaint()
    onRadiusChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d");
        ctx.reset();
        var r = root.radius;
        ctx.strokeStyle = root.color;
        ctx.fillStyle = root.color;
        ctx.lineWidth = 1;
        ctx.beginPath();
        ctx.arc(r, r, r - 0.5, 0, 2 * Math.PI);
        ctx.stroke();
        if (root.progress > 0) {
            ctx.beginPath();
            ctx.moveTo(r, r);
            var start = -Math.PI / 2;
            ctx.arc(r, r, r - 0.5, start, start + 2 * Math.PI * Math.min(root.progress, 100) / 100);
            ctx.closePath();
            ctx.fill();
        }
    }
}
