.pragma library

// Fills %1 … %9 of a localised format in one pass, so that an inserted value is never read as
// a placeholder.
function fill(pattern, values) {
    return pattern.replace(/%([1-9])/g, function (whole, digit) {
        const index = Number(digit) - 1
        return index < values.length ? String(values[index]) : whole
    })
}
