import QtQuick 2.15
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui

// A promotion banner: a header line with a close button above a text or an
// image; hidden until shown.
Item {
    id: root

    property string titleText
    property url closeIconSource: "qrc:/image/close-small.png"
    property url logoIconSource: "qrc:/image/application-logo.png"
    property string url
    property string text
    property string bannerId
    property bool shown: false
    readonly property bool imageShown: bannerId !== ""

    signal titleLinkActivated
    signal advertisementClosed
    signal advertisementClicked

    function show(newUrl, newText, newBannerId) {
        url = newUrl;
        text = newText;
        bannerId = newBannerId;
        shown = true;
    }

    width: 400
    height: shown ? header.height + (imageShown ? banner.height : textArea.height) + 1 : 0
    clip: true
    visible: height > 0

    Behavior on height {
        NumberAnimation {
            duration: 100
        }
    }

    Rectangle {
        width: parent.width
        height: 1 / Screen.devicePixelRatio
        color: Gui.Theme.palette.delimiterColor
    }

    Item {
        id: header
        y: 1
        width: parent.width
        height: Math.max(title.implicitHeight + 8, 26)

        // The header holds the maker's own links, so it is rich text.
        Text {
            id: title
            anchors.centerIn: parent
            width: parent.width - 60
            horizontalAlignment: Text.AlignHCenter
            text: root.titleText
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            linkColor: Gui.Theme.palette.linkColor
            color: Gui.Theme.palette.textColor
            font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
            onLinkActivated: root.titleLinkActivated()
        }

        Gui.SystemButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 3
            width: 20
            height: 20
            iconSource: root.closeIconSource
            normalOpacity: 0.10
            hoveredOpacity: 0.5
            pressedOpacity: 0.75
            onClicked: {
                root.shown = false;
                root.advertisementClosed();
            }
        }
    }

    Item {
        id: textArea
        anchors.top: header.bottom
        width: parent.width
        height: adText.implicitHeight + 16
        visible: !root.imageShown

        Gui.ColoredImage {
            id: logo
            x: 8
            y: 8
            width: 16
            height: 16
            source: root.logoIconSource
            color: Gui.Theme.palette.linkColor
        }

        Text {
            id: adText
            anchors.left: logo.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Gui.Theme.palette.linkColor
            font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.advertisementClicked()
        }
    }

    Image {
        id: banner
        anchors.top: header.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        source: root.imageShown ? root.bannerId : ""
        cache: false
        visible: root.imageShown

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.advertisementClicked()
        }
    }
}
