// The filter's tables, built once at start-up. The dot commands are
// WordStar's two-letter codes in lower case; the enhancement rows pair a
// WordStar print control with its Ventura tags.
#include "convert/ventura/ventura_tables.h"

namespace korvane {

DotCommandTable load_dot_commands() {
    DotCommandTable table;
    table.codes = {"bp", "uj", "po", "cw", "ig", "cp", "fo", "fm", "he", "hm", "lh", "mb",
                   "mt", "pa", "op", "pn", "pc", "sr", "pl", "h1", "h2", "h3", "rm", "rr",
                   "tc", "ul", "fi", "pf", "pg", "pm", "ps", "cs", "dm", "aw", "lm", "ls",
                   "bn", "f0", "f1", "f2", "f3", "xe", "xq", "xr", "xw"};
    return table;
}

EnhancementTable load_enhancements() {
    EnhancementTable table;
    table.rows = {{
        {24, "<X>", "<D>", 0},      // strikeout, Ctrl+X
        {2, "<B>", "<D>", 0},       // boldface, Ctrl+B
        {25, "<MI>", "<D>", 0},     // italics, Ctrl+Y
        {14, "<169>", "<170>", 0},  // quote marks: the filter turns 34 and 162 into 14
        {19, "<U>", "<D>", 0},      // underline, Ctrl+S
    }};
    return table;
}

}  // namespace korvane
