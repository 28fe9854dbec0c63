pragma Singleton
import QtQuick 2.15
import velquor.base 1.0 as Base

// Colours, opacities and text metrics of every control and view, one set per
// named theme. The start-up picks a theme through the context property
// "themeContext"; without it the first theme stays.
Item {
    id: theme

    readonly property var names: ["pellicor", "tandrel"]
    property string name: "pellicor"
    readonly property var palette: paletteLoader.item
    readonly property var textMetrics: metricsLoader.item

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    // The platform's plain label: its font is the system label font.
    Text {
        id: systemLabel
        visible: false
        text: "W"
    }

    TextMetrics {
        id: systemW
        font: systemLabel.font
        text: "W"
    }

    readonly property int systemPixelSize: systemLabel.fontInfo.pixelSize
    readonly property real systemLetterSpacing: systemLabel.font.letterSpacing
    readonly property int systemTextHeight: systemW.height

    Component {
        id: pellicorPalette
        QtObject {
            readonly property color windowColor: systemPalette.window
            readonly property color textColor: systemPalette.windowText
            readonly property color baseColor: systemPalette.base
            readonly property color highlightColor: Base.Platform.isMac() ? "#3C77D4" : systemPalette.highlight
            readonly property color highlightedTextColor: Base.Platform.isMac() ? "#FFFFFF"
                                                                                 : systemPalette.highlightedText
            readonly property color alternateBaseColor: Base.Platform.isMac()
                                                        ? Base.Graphics.mergeColors(textColor, baseColor, 0.039)
                                                        : systemPalette.alternateBase
            readonly property color alternateTextColor: Base.Graphics.mergeColors(textColor, baseColor, 0.4)
            readonly property color delimiterColor: Qt.rgba(systemPalette.windowText.r, systemPalette.windowText.g,
                                                            systemPalette.windowText.b, 0.18)
            readonly property color linkColor: "#4090db"
            readonly property color linkHoverColor: "#125688"
            readonly property color linkPressedColor: "#9fc7ed"
            readonly property color alternateBaseLightColor: Base.Graphics.mergeColors(textColor, baseColor, 0.0196)
            readonly property color alternateTextColorWithAlpha: Qt.rgba(systemPalette.windowText.r,
                                                                         systemPalette.windowText.g,
                                                                         systemPalette.windowText.b, 0.68)
            readonly property color delimiterInvertedColor: "#FFF"
            readonly property color borderColor: Qt.darker(baseColor, 1.07)
            readonly property color overlayWindowColor: Qt.rgba(0, 0, 0, 0.65)
            readonly property color overlayTextColor: "#FFF"
            readonly property color statusTextColor: "#7F7F7F"
            readonly property color statusTextShadeColor: "#F6F6F6"
            readonly property color dangerColor: "#ff2b00"
            readonly property color successColor: "#4bc70c"
            readonly property color warningColor: "#ffcb00"
        }
    }

    Component {
        id: tandrelPalette
        QtObject {
            readonly property color windowColor: systemPalette.window
            readonly property color textColor: systemPalette.windowText
            readonly property color baseColor: systemPalette.base
            readonly property color highlightColor: Base.Platform.isMac() ? "#3C77D4" : systemPalette.highlight
            readonly property color highlightedTextColor: Base.Platform.isMac() ? "#FFFFFF"
                                                                                 : systemPalette.highlightedText
            readonly property color alternateBaseColor: Base.Platform.isMac()
                                                        ? Base.Graphics.mergeColors(textColor, baseColor, 0.039)
                                                        : systemPalette.alternateBase
            readonly property color alternateTextColor: Base.Graphics.mergeColors(textColor, baseColor, 0.4)
            readonly property color delimiterColor: Qt.rgba(systemPalette.windowText.r, systemPalette.windowText.g,
                                                            systemPalette.windowText.b, 0.18)
            readonly property color linkColor: "#4090db"
            readonly property color linkHoverColor: "#125688"
            readonly property color linkPressedColor: "#9fc7ed"

            readonly property color themePrimaryColor: "#5258cf"
            readonly property color themePrimaryHoveredColor: themePrimaryColor
            readonly property color themePrimaryLightColor: "#7579d9"
            readonly property color themePrimaryPressedColor: "#3c41b1"
            readonly property color themePrimaryTextColor: "#ffffff"
            readonly property color themeLinkColor: "#003569"
            readonly property color themeSelectionColor: "#5258cf"
            readonly property color themeFocusColor: "#67a5e8"
            readonly property color themeRedColor: "#ef4752"
            readonly property color themePurpleColor: "#c33085"
            readonly property color themeOrangeColor: "#ff7d40"
            readonly property color themeMutedBaseColor: "#f7f7f8"
            readonly property color themeLightBaseColor: "#ffffff"
            readonly property color themeAccentBaseColor: "#f3f3f3"
            readonly property color themePlaceholderColor: "#e6e6e6"
            readonly property color themeFadeRedColor: "#19F87D8A"
            readonly property color themeFadePurpleColor: "#19C33085"
            readonly property color themeFadeBlueColor: "#197579D9"
            readonly property color themeGrayColor: "#7d7d7d"
            readonly property color themeTextColor: "#262626"
            readonly property color themeTextSecondaryColor: "#99262626"
            readonly property color themeTextImperceptibleColor: "#4D262626"
            readonly property color themeTextThirdColor: "#b1b1b1"
            readonly property color themeTextDisabledColor: "#bebebe"
            readonly property color themeTextSelectionColor: "#ffffff"
            readonly property color themeListHoveredColor: "#f7f7f8"
            readonly property color themeSelectedGrayColor: "#262626"
            readonly property color themeUnselectedGrayColor: "#997d7d7d"
            readonly property color themeDelimiterColor: "#e6e6e6"
            readonly property color themeSecondDelimiterColor: "#f5f5f5"
            readonly property color themeBorderColor: "#e6e6e6"
            readonly property color themeBadgeColor: "#e6e6e6"
            readonly property color themeActionButtonPressedColor: "#EBECF0"
            readonly property color themeActionButtonRippleColor: "#E2E4E9"
            readonly property color themeSecondBorderColor: "#eeeeee"
            readonly property color themeProgressColor: "#aaaaaa"
            readonly property color themeBadgeTextColor: themeTextSecondaryColor
            readonly property color themeIconBorderColor: "#DBDBDB"
            readonly property color themeTooltipColor: "#000"
            readonly property color themeTextFieldInsideBorderColor: "#e6e6e6"
            readonly property color themeTextFieldFocusSmallOutsideBorderColor: "#40bfbfbf"
            readonly property color themeTextFieldFocusBigOutsideBorderColor: "#4D0b80ff"
            readonly property color themeTextFieldErrorSmallOutsideBorderColor: "#4Def4752"
            readonly property color themeTextFieldErrorBigOutsideBorderColor: "#40ef4752"
            readonly property color themeFadeLightColor: "#4d000000"
            readonly property color themeFadeDarkColor: "#99000000"
            readonly property color themeFadeTextColor: "#ffffff"
            readonly property color themeFadeTextSecondaryColor: "#ccffffff"
            readonly property color themeFadeTextThirdColor: "#99ffffff"
            readonly property color themePlotHighlightLineColor: "#b1b1b1"
            readonly property color themePlotHighlightPointColor: "#d8d8d8"
            readonly property color themePlotHighlightPointBackgroundColor: "#e5e6f8"
            readonly property color themeContrastColor: "#f6f6f7"
            readonly property color themeSecondContrastColor: "#b6f6f6f7"
            readonly property color themeOrangeGradientColor: "#b6fea479"
            readonly property real themeDisabledOpacity: 0.4
            readonly property color themeIconColor: "#525252"
            readonly property real themeIconOpacity: 0.6
        }
    }

    Component {
        id: pellicorMetrics
        QtObject {
            readonly property int pixelSizeCorrection: Base.Platform.isMac() ? 0 : 1
            readonly property int defaultPixelSize: theme.systemPixelSize
            readonly property int largePixelSize: defaultPixelSize + 2 + pixelSizeCorrection
            readonly property int smallPixelSize: defaultPixelSize - 1 + pixelSizeCorrection
            readonly property int smallerPixelSize: defaultPixelSize - 2 + pixelSizeCorrection
            readonly property int titlePixelSize: defaultPixelSize + 4 + pixelSizeCorrection
            readonly property int centralMessagePixelSize: defaultPixelSize + pixelSizeCorrection
            readonly property int statusPixelSize: Base.Platform.isMac() ? defaultPixelSize - 2 : defaultPixelSize
            readonly property int textHeight: theme.systemTextHeight
        }
    }

    Component {
        id: tandrelMetrics
        QtObject {
            readonly property int pixelSizeCorrection: Base.Platform.isMac() ? 0 : 1
            readonly property int pixelSize: Base.Platform.isWindows() ? Math.min(theme.systemPixelSize, 14)
                                                                       : theme.systemPixelSize
            readonly property int largePixelSize: pixelSize + 2 + pixelSizeCorrection
            readonly property int smallPixelSize: pixelSize - 1 + pixelSizeCorrection
            readonly property int smallerPixelSize: pixelSize - 2 + pixelSizeCorrection
            readonly property int smallestPixelSize: Math.max(pixelSize - 4 + pixelSizeCorrection, 10)
            readonly property int titlePixelSize: pixelSize + 9
            readonly property real defaultLetterSpacing: theme.systemLetterSpacing
            readonly property int fontWeightMedium: Base.Platform.isWindows() ? Font.DemiBold : Font.Medium
            readonly property int textHeight: theme.systemTextHeight
        }
    }

    readonly property var paletteComponents: ({ "pellicor": pellicorPalette, "tandrel": tandrelPalette })
    readonly property var metricsComponents: ({ "pellicor": pellicorMetrics, "tandrel": tandrelMetrics })

    Loader {
        id: paletteLoader
        sourceComponent: theme.paletteComponents[theme.name]
    }

    Loader {
        id: metricsLoader
        sourceComponent: theme.metricsComponents[theme.name]
    }

    Component.onCompleted: {
        if (typeof themeContext !== "undefined" && themeContext)
            name = themeContext;
    }
}
