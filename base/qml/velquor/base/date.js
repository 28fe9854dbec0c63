.pragma library

// True for a valid date, false for an invalid one; a missing date is
// returned as it came (undefined, null, …).
function isValid(date) {
    return date && !isNaN(date.getTime());
}
