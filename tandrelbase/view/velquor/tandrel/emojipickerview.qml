import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui
import velquor.application 1.0 as App

// The emoji picker: one grid per section, recent picks first; it opens
// beside its opener (its parent unless set) where the window's rule says.
Gui.AnchoredPopup {
    id: root

    property var viewModel: App.EmojiPickerViewModel
    property var sections: []

    signal emojiPicked(string code)

    width: 8 * 35 + 2 * 12 + 10
    height: 320
    padding: 12
    onAboutToShow: sections = viewModel ? viewModel.emojiFilters : []

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }

    background: Rectangle {
        radius: 4
        color: Gui.Theme.palette.themeLightBaseColor
        border.color: Gui.Theme.palette.themeBorderColor
    }

    contentItem: Flickable {
        id: flick
        clip: true
        contentHeight: sectionsColumn.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: Gui.ScrollBar {}

        Column {
            id: sectionsColumn
            width: flick.width
            spacing: 6
            Repeater {
                model: root.sections
                delegate: Column {
                    id: section
                    readonly property int sectionIndex: index
                    readonly property var filter: modelData
                    width: sectionsColumn.width
                    visible: cells.count > 0
                    spacing: 4
                    Gui.Label {
                        text: section.filter.header
                        color: Gui.Theme.palette.themeTextSecondaryColor
                        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
                    }
                    Flow {
                        width: parent.width
                        Repeater {
                            id: cells
                            model: section.filter
                            delegate: Item {
                                width: 35
                                height: 35
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 4
                                    visible: cellArea.containsMouse
                                    color: Gui.Theme.palette.themeListHoveredColor
                                }
                                Image {
                                    anchors.centerIn: parent
                                    width: 24
                                    height: 24
                                    source: "image://emojiProvider/" + object.index
                                }
                                MouseArea {
                                    id: cellArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: {
                                        root.emojiPicked(object.code)
                                        root.viewModel.selectEmoji(section.sectionIndex, index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
