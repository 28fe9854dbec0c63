import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.base 1.0 as Base
import velquor.gui 1.0 as Gui10
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// Every control of the kit, page by page, for the screenshots of the
// gallery program.
Rectangle {
    id: gallery

    property int page: 0
    readonly property int pageCount: 5
    readonly property color cellColor: "#fbfbfb"
    readonly property real day: 86400000
    readonly property real start: Date.UTC(2026, 2, 1)

    width: 1900
    height: 1060
    color: "#ececec"

    QtObject {
        id: spinnerTimer
        property real rotation: 45
    }

    Flow {
        id: flow
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        // Page 0: text, images, badges and progress.
        GalleryCell { title: "Label"; page: 0; Gui.Label { text: "Plain <b>label</b> text" } }
        GalleryCell {
            title: "SelectableLabel"; page: 0; stateless: true
            Gui.SelectableLabel { width: 220; text: "Rich <b>selectable</b> text that wraps over two lines" }
        }
        GalleryCell { title: "NumberLabel"; page: 0; Gui10.NumberLabel { number: 128; text: "posts" } }
        GalleryCell {
            title: "ColoredImage (own, red 50%)"; page: 0
            Row {
                spacing: 8
                Gui10.ColoredImage { source: "qrc:/image/checkbox-on.png"; color: "transparent" }
                Gui10.ColoredImage { source: "qrc:/image/checkbox-on.png"; color: Qt.rgba(1, 0, 0, 0.5) }
            }
        }
        GalleryCell {
            title: "RoundImage"; page: 0
            Gui.RoundImage { width: 48; height: 48; source: "qrc:/image/application-logo.png" }
        }
        GalleryCell { title: "Spinner"; page: 0; Gui.Spinner {} }
        GalleryCell { title: "BusyIndicator"; page: 0; Gui10.BusyIndicator {} }
        GalleryCell { title: "Badge"; page: 0; Gui.Badge {} }
        GalleryCell {
            title: "NumberBadge 7, 1234"; page: 0
            Row { spacing: 8; Gui10.NumberBadge { number: 7 } Gui10.NumberBadge { number: 1234 } }
        }
        GalleryCell {
            title: "IconBadge"; page: 0
            Gui10.IconBadge { iconSource: "qrc:/image/close-small.png"; iconColor: "#262626" }
        }
        GalleryCell {
            title: "NewBadge (on dark)"; page: 0
            Rectangle { width: 45; height: 25; color: "#5258cf"; Gui.NewBadge { anchors.centerIn: parent } }
        }
        GalleryCell {
            title: "CircleIndicator"; page: 0
            Row { spacing: 8; Gui.CircleIndicator {} Gui.CircleIndicator { borderVisible: true } }
        }
        GalleryCell {
            title: "CircleProgress 0, 30, 75"; page: 0
            Row {
                spacing: 8
                Gui.CircleProgress { radius: 8 }
                Gui.CircleProgress { radius: 8; progress: 30 }
                Gui.CircleProgress { radius: 8; progress: 75 }
            }
        }
        GalleryCell { title: "ProgressLine 40"; page: 0; Gui.ProgressLine { width: 300; value: 40 } }
        GalleryCell {
            title: "GradientProgressLine 70"; page: 0
            Gui.GradientProgressLine { width: 300; value: 70; gradientColors: ["#5258cf", "#c33085", "#ff7d40"] }
        }
        GalleryCell { title: "ToolBarSeparator"; page: 0; Gui10.ToolBarSeparator { height: 24 } }

        // Page 1: buttons.
        GalleryCell { title: "TextButton"; page: 1; Gui.TextButton { text: "Schedule"; iconSource: "qrc:/image/list.png" } }
        GalleryCell { title: "TextButton mixed case"; page: 1; Gui.TextButton { text: "Show more"; uppercase: false } }
        GalleryCell { title: "PrimaryButton"; page: 1; Gui.PrimaryButton { text: "Add account" } }
        GalleryCell {
            title: "PrimaryButton upper case, icon"; page: 1
            Gui.PrimaryButton { text: "Publish"; uppercase: true; iconSource: "qrc:/image/checkmark-small.png" }
        }
        GalleryCell { title: "ShadowButton"; page: 1; Gui.ShadowButton { text: "Cancel" } }
        GalleryCell { title: "OutlineButton"; page: 1; Gui.OutlineButton { text: "Edit" } }
        GalleryCell {
            title: "RoundButton"; page: 1
            Gui.RoundButton { iconSource: "qrc:/image/close.png"; tooltipText: "Close" }
        }
        GalleryCell {
            title: "FadeRoundButton (on photo)"; page: 1
            Rectangle {
                width: 70; height: 70; color: "#8a9bb0"
                Gui.FadeRoundButton { anchors.centerIn: parent; iconSource: "qrc:/image/close.png" }
            }
        }
        GalleryCell {
            title: "RoundTextButton with count"; page: 1
            Gui.RoundTextButton { text: "Drafts"; iconSource: "qrc:/image/list.png"; badgeCount: 12 }
        }
        GalleryCell {
            title: "SelectableRoundButton"; page: 1
            Row {
                spacing: 8
                Gui.SelectableRoundButton { text: "#travel"; closeButtonEnabled: true }
                Gui.SelectableRoundButton { text: "#food"; selected: true }
            }
        }
        GalleryCell {
            title: "BadgeButton"; page: 1
            Row { spacing: 4; Gui.BadgeButton { text: "Week" } Gui.BadgeButton { text: "Month"; selected: true } }
        }
        GalleryCell {
            title: "CheckableIconButton"; page: 1
            Gui.CheckableIconButton { iconSourceDefault: "qrc:/image/checkmark-small.png" }
        }
        GalleryCell { title: "IconButton 1.1"; page: 1; Gui.IconButton { iconSource: "qrc:/image/close.png" } }
        GalleryCell { title: "IconButton 1.0"; page: 1; Gui10.IconButton { iconSource: "qrc:/image/close.png" } }
        GalleryCell {
            title: "TabLink"; page: 1
            Row { spacing: 16; Gui.TabLink { text: "Posts"; selected: true } Gui.TabLink { text: "Stories" } }
        }
        GalleryCell { title: "Link"; page: 1; Gui.Link { text: "Learn more" } }
        GalleryCell { title: "DropDownLink"; page: 1; Gui.DropDownLink { text: "All accounts" } }
        GalleryCell {
            title: "SettingsTabButton"; page: 1
            Row {
                spacing: 16
                Gui10.SettingsTabButton { text: "General"; iconSource: "qrc:/image/list.png"; selected: true }
                Gui10.SettingsTabButton { text: "Proxy"; iconSource: "qrc:/image/search-small.png" }
            }
        }
        GalleryCell {
            title: "Switch off, on"; page: 1
            Row { spacing: 8; Gui.Switch {} Gui.Switch { checked: true } }
        }
        GalleryCell { title: "CheckBox"; page: 1; Gui.CheckBox { text: "Remember me" } }
        GalleryCell {
            title: "RadioButton (on dark)"; page: 1
            Rectangle {
                width: 60; height: 30; color: "#5258cf"
                Row {
                    anchors.centerIn: parent; spacing: 6
                    Gui.RadioButton {} Gui.RadioButton { checked: true }
                }
            }
        }
        GalleryCell { title: "SystemButton"; page: 1; Gui10.SystemButton { text: "Native"; iconSource: "qrc:/image/list.png" } }
        GalleryCell {
            title: "RoundActionButton"; page: 1
            Gui.RoundActionButton { iconSource: "qrc:/image/checkmark-small.png"; forceClickEnabled: true }
        }

        // Page 2: text entry and values.
        GalleryCell { title: "TextField placeholder"; page: 2; Gui.TextField { placeholderText: "Username" } }
        GalleryCell {
            title: "TextField loading"; page: 2
            Gui.TextField { text: "travel"; stateHandlerVisible: true; contentState: Gui.TextFieldStates.LoadingState }
        }
        GalleryCell {
            title: "TextField error"; page: 2
            Gui.TextField {
                text: "wrong@"; stateHandlerVisible: true; contentState: Gui.TextFieldStates.ErrorState
                errorStateTooltip: "Not an e-mail address"
            }
        }
        GalleryCell { title: "SearchBox"; page: 2; Gui.SearchBox { placeholderText: "Search"; focus: false } }
        GalleryCell {
            title: "TextArea"; page: 2
            Gui.TextArea { width: 256; text: "A caption that runs over\nseveral lines." }
        }
        GalleryCell {
            title: "TextArea error"; page: 2
            Gui.TextArea { width: 256; text: "Too long"; contentState: Gui.TextFieldStates.ErrorState }
        }
        GalleryCell { title: "NumberTextInput"; page: 2; Gui10.NumberTextInput { width: 80; value: 42; text: "42" } }
        GalleryCell { title: "DateTextField"; page: 2; Gui10.DateTextField { text: "05.12.2026" } }
        GalleryCell { title: "TimeTextField"; page: 2; Gui10.TimeTextField { text: "18:07" } }
        GalleryCell {
            title: "ComboBox"; page: 2
            Gui.ComboBox { model: ["Low priority", "Normal priority", "High priority"] }
        }
        GalleryCell { title: "SliderHandle"; page: 2; Gui.SliderHandle {} }
        GalleryCell {
            title: "Slider"; page: 2
            Gui10.Slider {
                width: 300
                model: QtObject { property real min: 0; property real max: 1000; property real value: 250 }
            }
        }
        GalleryCell {
            title: "Slider gradient"; page: 2
            Gui10.Slider {
                width: 300
                gradientColors: ["#5258cf", "#ff7d40"]
                model: QtObject { property real min: 0; property real max: 100; property real value: 60 }
            }
        }
        GalleryCell {
            title: "RangeSlider 0..50000"; page: 2
            Gui.RangeSlider {
                width: 300
                model: QtObject {
                    property real min: 0; property real max: 50000
                    property real leftValue: 1200; property real rightValue: 50000
                    property bool maxDefined: false
                }
            }
        }

        // Page 3: overlays, menus and windows.
        GalleryCell {
            title: "Tooltip (shown)"; page: 3; stateless: true
            Item {
                width: 340; height: 110
                Rectangle { id: tipAnchor; x: 150; y: 4; width: 40; height: 20; color: "#d8d8d8" }
                Gui.Tooltip {
                    id: shownTip
                    showDelay: 0
                    Component.onCompleted: showTooltip("A tooltip text long enough to wrap into a narrow block of lines",
                                                       tipAnchor, Qt.AlignHCenter, Qt.AlignBottom, true)
                }
            }
        }
        GalleryCell {
            title: "Popup (shown, arrow up)"; page: 3; stateless: true
            Item {
                width: 260; height: 190
                Rectangle { id: popupAnchor; x: 110; y: 0; width: 40; height: 16; color: "#d8d8d8" }
                Gui.Popup {
                    id: shownPopup
                    closePolicy: Gui.Popup.CloseOnlyOnButton
                    fadeDuration: 0
                    contentItem: Gui10.TextPopup {
                        title: "Best time to post"
                        description: "Your followers are most active in the evening."
                        buttonVisible: true
                        buttonText: "Got it"
                    }
                    Component.onCompleted: showPopup(popupAnchor, Qt.AlignBottom)
                }
            }
        }
        GalleryCell {
            title: "Menu items"; page: 3
            Column {
                width: 195
                Gui.MenuItem { width: 195; text: "Edit post" }
                Gui.MenuItem { width: 195; text: "Checked"; checkable: true; checked: true }
                Gui.MenuSeparator { width: 195 }
                Gui.MenuItem { width: 195; text: "Disabled"; enabled: false }
            }
        }
        GalleryCell {
            title: "DatePicker"; page: 3; stateless: true
            Gui10.DatePicker { selectedDate: new Date(2026, 11, 14) }
        }
        GalleryCell {
            title: "ScrollBar 1.0 / 1.1"; page: 3; stateless: true
            Row {
                spacing: 20
                Item {
                    width: 150; height: 120
                    Flickable {
                        id: oldFlick
                        width: 150; height: 120; contentHeight: 400; clip: true
                        Column { Repeater { model: 20; Text { text: "Row " + index } } }
                    }
                    Gui10.ScrollBar { flickable: oldFlick }
                }
                Flickable {
                    width: 120; height: 120; contentHeight: 400; clip: true
                    Column { Repeater { model: 20; Text { text: "Row " + index } } }
                    T.ScrollBar.vertical: Gui.ScrollBar {}
                }
            }
        }
        GalleryCell {
            title: "ModalWindow"; page: 3; stateless: true
            Gui.ModalWindow { width: 420; height: 200; title: "Help"; backButtonVisible: true
                Gui.Label { x: 20; y: 20; text: "Content under the header" } }
        }
        GalleryCell {
            title: "TitledPanel"; page: 3; stateless: true
            Gui.TitledPanel { width: 360; title: "Proxy"; Gui.Label { text: "Panel contents" } }
        }
        GalleryCell {
            title: "TextPopup"; page: 3; stateless: true
            Gui10.TextPopup { title: "Title"; description: "A description that wraps over a few lines in its column." }
        }
        GalleryCell {
            title: "Window, ApplicationWindow"; page: 3; stateless: true
            Row {
                spacing: 10
                Gui10.Window { width: 120; height: 80 }
                Gui10.ApplicationWindow {
                    width: 160; height: 80
                    toolBar: Rectangle { width: 160; height: 20; color: "#d8d8d8"; Text { text: "tool bar" } }
                    statusBar: Rectangle { width: 160; height: 16; color: "#e8e8e8"; Text { text: "status" } }
                    Text { text: "content" }
                }
            }
        }
        GalleryCell {
            title: "Advertisement"; page: 3; stateless: true
            Gui10.Advertisement {
                titleText: "News from <a href='x'>the makers</a>"
                Component.onCompleted: show("", "Try the new scheduler features today.", "")
            }
        }

        // Page 4: charts.
        GalleryCell {
            title: "LinePlot"; page: 4; stateless: true
            Plots.LinePlot {
                width: 560; height: 260
                tooltipTemplate: "%1 followers"
                plotData: kit.activityModel([120, 140, 135, 160, 170, 165, 190, 210, 205, 230],
                                            [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
                                            gallery.start, 86400)
                border: new Date(gallery.start + 3 * gallery.day)
            }
        }
        GalleryCell {
            title: "BarPlot"; page: 4; stateless: true
            Plots.BarPlot {
                width: 560; height: 260
                tooltipTemplate: "%1 posts"
                plotData: kit.barModel([3, 5, 2, 7, 4, 6, 1, 8], [1, 2, 1, 3, 2, 1, 0, 2], gallery.start, 86400)
                border: new Date(gallery.start + 2 * gallery.day)
            }
        }
        GalleryCell {
            title: "LossBarPlot"; page: 4; stateless: true
            Plots.LossBarPlot {
                width: 560; height: 260
                plotData: kit.barModel([3, 5, 2, 7, 4, 6, 1, 8], [1, 2, 1, 3, 2, 1, 0, 2], gallery.start, 86400)
            }
        }
        GalleryCell {
            title: "ActivityPlot"; page: 4; stateless: true
            Plots.ActivityPlot {
                width: 560; height: 260
                plotData: kit.activityModel([5, 8, 6, 9, 12, 10, 14], [20, 18, 25, 22, 30, 28, 26],
                                            [2, 3, 1, 4, 2, 5, 3], gallery.start, 86400)
            }
        }
        GalleryCell {
            title: "StatsBorder, PlotTooltip"; page: 4; stateless: true
            Row {
                spacing: 30
                Plots.StatsBorder { height: 140; text: "No Data to Display" }
                Item {
                    width: 200; height: 80
                    Plots.PlotTooltip {
                        opacity: 1
                        y: 10
                        plotDate: new Date(gallery.start)
                        descriptionModel: [{ "text": "Following: 12", "color": "#5258cf" }, { "text": "Liking: 30" }]
                    }
                }
            }
        }
    }

    Gui.Tooltip {
        id: windowTooltip
    }
}
