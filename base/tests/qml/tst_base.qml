import QtQuick 2.15
import QtTest 1.15
import velquor.base 1.0 as Base

TestCase {
    id: testCase
    name: "VelquorBase"
    width: 200
    height: 200
    when: windowShown

    Text {
        id: wrapped
        width: 120
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        font.pixelSize: 12
        text: "one two three four five six seven eight nine ten eleven twelve"
    }

    // The same words in markup that draws them alike, and its plain twin.
    Text {
        id: marked
        width: 120
        wrapMode: Text.Wrap
        font.pixelSize: 12
    }

    Text {
        id: twin
        width: 120
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        font.pixelSize: 12
    }

    Text {
        id: single
        textFormat: Text.StyledText
        font.pixelSize: 12
        text: "short"
    }

    Image {
        id: picture
        y: 100
        width: 16
        height: 8
        cache: false
        sourceSize: Qt.size(16, 8)
    }

    function test_singletons() {
        compare(Base.Platform.isLinux(), true)
        compare(Base.Platform.os(), "linux")
        compare(Base.Version.isLess("1.2", "1.10"), true)
        compare(Base.Transform.countToString(5), "5")
        verify(Base.FileSystem.generateFileName("txt").length > 0)
        verify(Base.Sandbox !== null)
        compare(Base.NetworkReachability.reachable, true)
    }

    function test_types() {
        var screen = Qt.createQmlObject("import velquor.base 1.0; Screen {}", testCase)
        verify(screen !== null)
        verify(screen.devicePixelRatio > 0)
        screen.destroy()
        var value = Qt.createQmlObject("import velquor.base 1.0; SignalReturnValue {}", testCase)
        verify(value !== null)
        value.destroy()
    }

    function test_uncreatableTypes_data() {
        return [
            { tag: "Action", reason: "Cant'create Base::Action!" },
            { tag: "NotifyListModel", reason: "Cant'create Base::NotifyListModel!" },
            { tag: "NotifySelectionModel", reason: "Cant'create Base::NotifySelectionModel!" }
        ]
    }

    function test_uncreatableTypes(data) {
        var message = ""
        try {
            Qt.createQmlObject("import velquor.base 1.0; " + data.tag + " {}", testCase)
        } catch (error) {
            message = error.qmlErrors ? error.qmlErrors[0].message : String(error)
        }
        compare(message, data.reason)
    }

    function test_countToString_data() {
        return [
            { tag: "999", count: 999, expected: "999" },
            { tag: "1000", count: 1000, expected: "1k" },
            { tag: "1049", count: 1049, expected: "1k" },
            { tag: "1050", count: 1050, expected: "1k" },
            { tag: "1100", count: 1100, expected: "1.1k" },
            { tag: "1149", count: 1149, expected: "1.1k" },
            { tag: "9999", count: 9999, expected: "10k" },
            { tag: "99999", count: 99999, expected: "100k" },
            { tag: "100000", count: 100000, expected: "100k" },
            { tag: "123456", count: 123456, expected: "123k" },
            { tag: "999999", count: 999999, expected: "1m" },
            { tag: "1234567", count: 1234567, expected: "1.2m" },
            { tag: "950 from 900", count: 950, start: 900, expected: "950" },
            { tag: "1500 from 100000", count: 1500, start: 100000, expected: "1500" },
            { tag: "1500 from 100000, spaced", count: 1500, start: 100000, spaces: true, expected: "1 500" }
        ]
    }

    function test_countToString(data) {
        compare(Base.String.countToString(data.count, data.start, data.spaces), data.expected)
    }

    function test_strings() {
        compare(Base.String.formatString("%1 and %1", ["a"]), "a and %1")
        compare(Base.String.formatString("%2 %1 %10", ["x", "$&y"]), "$&y x %10")
        compare(Base.String.formatString("%10 %1", ["a"]), "a0 %1")
        compare(Base.String.numberWithSpaces(1234567), "1 234 567")
        compare(Base.String.numberWithSpaces(123), "123")
        compare(Base.String.numberWithSpaces("1234.5"), "1234.5")
        compare(Base.String.roundCount(999), 999)
        compare(Base.String.roundCount(1001), 1010)
        for (var i = 0; i < 20; ++i)
            verify(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(Base.String.uuidv4()))
    }

    function test_isEmail_data() {
        return [
            { tag: "plain", text: "user@example.com", expected: true },
            { tag: "dotted local part", text: "first.last@mail.example.org", expected: true },
            { tag: "quoted local part", text: "\"any thing\"@example.com", expected: true },
            { tag: "bracketed address", text: "user@[192.168.0.1]", expected: true },
            { tag: "blank in local part", text: "us er@example.com", expected: false },
            { tag: "one-letter top level", text: "user@example.c", expected: false },
            { tag: "no at sign", text: "user.example.com", expected: false },
            { tag: "leading dot", text: ".user@example.com", expected: false }
        ]
    }

    function test_isEmail(data) {
        compare(Base.String.isEmail(data.text), data.expected)
    }

    function test_dates() {
        compare(Base.DateUtils.isValid(new Date(2020, 1, 2)), true)
        compare(Base.DateUtils.isValid(new Date(NaN)), false)
        compare(Base.DateUtils.isValid(null), null)
        compare(Base.DateUtils.isValid(undefined), undefined)
    }

    function test_graphics() {
        compare(Base.Graphics.deviceDependentResource("a.png", 1.0), "a.png")
        compare(Base.Graphics.deviceDependentResource("a.png", 2.0), "a@2x.png")
        compare(Base.Graphics.deviceDependentResource("a.png.png", 2.0), "a@2x.png.png")
        compare(Base.Graphics.deviceDependentResource("a.gif", 2.0), "a@2x.gif")
        compare(Base.Graphics.deviceDependentResource("a.jpg", 2.0), "a.jpg")
        fuzzyCompare(Base.Graphics.colorBrightness(Qt.rgba(1, 1, 1, 1)), 1.0, 1e-9)
        fuzzyCompare(Base.Graphics.colorBrightness(Qt.rgba(0, 1, 0, 1)), 0.7152, 1e-9)
        var merged = Base.Graphics.mergeColors(Qt.rgba(1, 0, 0, 1), Qt.rgba(0, 0, 1, 0), 0.25)
        fuzzyCompare(merged.r, 0.25, 0.01)
        fuzzyCompare(merged.b, 0.75, 0.01)
        fuzzyCompare(merged.a, 0.25, 0.01)
    }

    function test_findEndOfWrappedText() {
        verify(wrapped.lineCount > 1)
        var text = wrapped.text
        var end = Base.Graphics.findEndOfWrappedText(wrapped)
        compare(wrapped.text, text)
        verify(end.y > 0)
        verify(end.x > 0 && end.x < wrapped.width)

        compare(single.lineCount, 1)
        var point = Base.Graphics.findEndOfWrappedText(single)
        compare(point.x, single.implicitWidth)
        compare(point.y, 0)
        compare(single.text, "short")
    }

    function test_findEndOfRichText_data() {
        var words = "one two three four five six seven eight nine ten eleven twelve"
        return [
            { tag: "link on the last line", format: Text.StyledText, plain: words,
              text: "one two three four five six seven eight nine ten <a href='https://example.com/'>eleven twelve</a>" },
            { tag: "link ending the text", format: Text.StyledText, plain: words,
              text: "one two three four five six seven eight nine ten eleven <a href='f'>twelve</a>" },
            { tag: "coloured span and entity", format: Text.StyledText,
              plain: "one two three four five six seven eight nine ten &amp; twelve",
              text: "one two <font color='red'>three four</font> five six seven eight nine ten &amp; twelve" },
            { tag: "rich text", format: Text.RichText, plain: words,
              text: "one two three four <font color='red'>five</font> six seven eight nine ten eleven twelve" },
            { tag: "rich text with a link", format: Text.RichText, plain: words,
              text: "one two three four five six seven eight nine ten <a href='https://example.com/'>eleven twelve</a>" }
        ]
    }

    // Markup that does not change the drawing does not move the end.
    function test_findEndOfRichText(data) {
        twin.textFormat = data.format
        twin.text = data.plain
        marked.textFormat = data.format
        marked.text = data.text
        verify(marked.lineCount > 1)
        compare(marked.lineCount, twin.lineCount)
        var expected = Base.Graphics.findEndOfWrappedText(twin)
        var end = Base.Graphics.findEndOfWrappedText(marked)
        compare(marked.text, data.text)
        compare(end.y, expected.y)
        fuzzyCompare(end.x, expected.x, 1)
        verify(end.x > 0 && end.y > 0)
    }

    function test_imageThroughProxy() {
        picture.source = "image://proxy/halves"
        tryCompare(picture, "status", Image.Ready, deadline)
        compare(picture.implicitWidth, 16)
        var shot = null
        picture.grabToImage(function (result) { shot = result.image })
        tryVerify(function () { return shot !== null }, deadline)
        // Scaled from 8 x 4 to the requested 16 x 8: left half red, right half blue.
        compare(probe.size(shot), Qt.size(16, 8))
        verify(Qt.colorEqual(probe.pixel(shot, 2, 4), "red"))
        verify(Qt.colorEqual(probe.pixel(shot, 13, 4), "blue"))

        picture.source = "image://proxy/missing"
        tryCompare(picture, "status", Image.Error, deadline)
    }
}
