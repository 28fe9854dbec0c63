.pragma library

// Replaces "%1", "%2", … in order, each once; the arguments are taken literally.
function formatString(str, args) {
    var result = str;
    for (var i = 0; i < args.length; ++i) {
        var text = String(args[i]);
        result = result.replace("%" + (i + 1), function () { return text; });
    }
    return result;
}

// 1234567 -> "1 234 567"; only digit groups that reach the end are split.
function numberWithSpaces(x) {
    return x.toString().replace(/(\d)(?=(\d{3})+$)/g, "$1 ");
}

function roundCount(count) {
    return count >= 1000 ? Math.ceil(count / 10) * 10 : count;
}

function countToString(count, collapseStart, addSpaces) {
    if (collapseStart === undefined)
        collapseStart = 1000;
    if (addSpaces === undefined)
        addSpaces = false;
    if (count < collapseStart)
        return addSpaces ? numberWithSpaces(count) : String(count);
    count = roundCount(count);
    if (count >= 1000000)
        return String(Math.floor(count / 100000) / 10) + "m";
    if (count >= 100000)
        return String(Math.floor(count / 1000)) + "k";
    if (count >= 1000)
        return String(Math.floor(count / 100) / 10) + "k";
    return String(count);
}

function uuidv4() {
    return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, function (c) {
        var r = Math.random() * 16 | 0;
        var v = c === "x" ? r : (r & 3 | 8);
        return v.toString(16);
    });
}

function isEmail(text) {
    var pattern = /^(([^<>()\[\]\\.,;:\s@"]+(\.[^<>()\[\]\\.,;:\s@"]+)*)|("[\s\S]+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$/;
    return pattern.test(text);
}
