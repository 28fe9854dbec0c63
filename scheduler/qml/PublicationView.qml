import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.base 1.0 as Base
import velquor.application 1.0 as Application

// What both schedule cells share: states by status, the time text, the
// tooltip with the error or status text, clicks and the context menu.
Item {
    id: root

    property var viewModel: null
    // The right edge the tooltip must not pass, in this cell's coordinates.
    property real tooltipRightEdge: width

    readonly property int status: viewModel ? viewModel.status : Application.Publication.None
    readonly property bool isPost: viewModel !== null && viewModel.publicationType.isPost
    readonly property bool errorState: status === Application.Publication.NotPosted
    readonly property bool postedState: status === Application.Publication.Posted
    readonly property bool expiredState: status === Application.Publication.Expired
    readonly property bool inProgress: status === Application.Publication.InProgress
    // One pattern: "ap" is what makes "h" count the hours of a 12-hour clock.
    readonly property string timeText: viewModel ? Qt.formatDateTime(viewModel.timestamp,
                                                                     Base.Transform.usingAmPmFormat ? "h:mm ap"
                                                                                                    : "h:mm")
                                                 : ""
    readonly property string errorText: {
        if (!viewModel)
            return ""
        switch (viewModel.error) {
        case Application.Publication.Network:
            return qsTr("Publishing was interrupted by a connection error or an Instagram issue. Please check if everything’s OK on your end and try again.")
        case Application.Publication.InvalidContent:
            return qsTr("Instagram didn’t appreciate this image. Please try uploading another one.")
        case Application.Publication.Unknown:
            return qsTr("Something went wrong. We don’t know for sure what it was.")
        }
        return ""
    }
    readonly property string statusText: {
        switch (status) {
        case Application.Publication.Expired:
            return qsTr("This publication is expired")
        case Application.Publication.NotPosted:
            return qsTr("Something went wrong. We don’t know for sure what it was.")
        case Application.Publication.Posted:
            return qsTr("Successfully published")
        }
        return ""
    }
    readonly property string tooltipText: errorText !== "" ? errorText : statusText

    signal editRequested
    signal removeRequested
    signal feedbackRequested(string problem)

    enabled: !inProgress

    Connections {
        target: root.viewModel
        function onFeedbackRequested(problem) { root.feedbackRequested(problem) }
    }

    MouseArea {
        id: mouseArea
        objectName: "cellMouseArea"
        anchors.fill: parent
        z: 10
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: root.postedState ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: {
            if (mouse.button === Qt.RightButton) {
                menu.popupAt(mouseArea, mouse.x, mouse.y)
                return
            }
            if (!root.postedState)
                root.editRequested()
        }
        onContainsMouseChanged: {
            if (typeof windowTooltip === "undefined" || !windowTooltip)
                return
            if (containsMouse && root.tooltipText !== "") {
                var widest = 260
                var alignLeft = root.tooltipRightEdge - 10 > widest
                windowTooltip.showTooltip(root.tooltipText, root, alignLeft ? Qt.AlignLeft : Qt.AlignRight, Qt.AlignBottom)
            } else {
                windowTooltip.hideTooltip()
            }
        }
    }

    Gui.Menu {
        id: menu
        objectName: "cellMenu"
        Gui.MenuItem {
            objectName: "editItem"
            text: qsTr("Edit")
            visible: !root.postedState
            height: visible ? implicitHeight : 0
            onTriggered: root.editRequested()
        }
        Gui.MenuItem {
            objectName: "deleteItem"
            text: qsTr("Delete")
            onTriggered: root.removeRequested()
        }
        Gui.MenuSeparator { visible: root.isPost; height: visible ? implicitHeight : 0 }
        Gui.MenuItem {
            objectName: "showOnInstagramItem"
            text: qsTr("Show on Instagram")
            visible: root.isPost && root.postedState
            height: visible ? implicitHeight : 0
            onTriggered: root.viewModel.showOnInstagram()
        }
        Gui.MenuItem {
            objectName: "copyCaptionItem"
            text: qsTr("Copy Caption")
            visible: root.isPost
            height: visible ? implicitHeight : 0
            onTriggered: root.viewModel.copyCaption()
        }
    }
}
