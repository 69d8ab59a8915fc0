/*
 * Draws the maintenance screen on the console's graphic and text planes and collects what the
 * sysop types. Text runs down one path: line() and say() turn UTF-8 into Shift-JIS, sayBytes()
 * moves a fresh row to the task column, and putBytes() sets the colour and prints. Nothing is
 * stored here; cursor and colour live in the console, so each call builds on where the last one
 * left them. Input and pauses both look for a stop request and leave by throwing Finished, from
 * whatever depth of a task they were called.
 */
#include "keeper/screen.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/sjis.h"
#include "common/text.h"
#include "platform/console/line_editor.h"

namespace keeper {
namespace {

// From column 14 this reaches column 69. Text further right is not wiped by blankLine().
constexpr int kBlankLineWidth = 56;
constexpr std::chrono::milliseconds kPause{1000};

// Any other pattern number means no hatch. The marker is negative because drawBackground() takes
// every value from 0 up as a colour.
int hatchColour(int backgroundPattern) {
    switch (backgroundPattern) {
        case 1:
            return 9;
        case 2:
            return 24;
        default:
            return -1;
    }
}

// Column 1 is taken as the sign of a new row. Later pieces of the same row find the cursor further
// right and simply follow on.
void startLine(Keeper& keeper) {
    auto& con = console(keeper);
    if (con.cursorColumn() == 1) con.locate(con.cursorRow(), kTaskColumn);
}

}  // namespace

platform::Console& console(Keeper& keeper) {
    return keeper.platform.console();
}

// Painted from back to front: the hatch covers the whole plane first, then the bottom strip, the
// frame and the title bar go over it. Drawn earlier, they would have dots across them.
void drawBackground(Keeper& keeper) {
    auto& g = console(keeper).graphic();
    g.fillBox(208, 88, 461, 262, 0);
    if (int c = hatchColour(keeper.config.backgroundPattern); c >= 0) {
        // The pattern sets one dot in four. The second line of each pair starts two dots further
        // right, which staggers the rows; the last pair is at 396 and 398, still inside the plane.
        for (int y = 0; y <= 399; y += 4) {
            g.dashedLine(0, y, 639, y, static_cast<uint8_t>(c), 0x8888);
            g.dashedLine(2, y + 2, 639, y + 2, static_cast<uint8_t>(c), 0x8888);
        }
    }
    g.fillBox(0, 385, 639, 399, 0);
    g.box(0, 0, 639, 383, 7);
    g.line(0, 16, 639, 16, 7);
    g.fillBox(2, 2, 637, 14, 3);
    g.fillBox(562, 2, 637, 14, 5);
}

void startTaskScreen(Keeper& keeper) {
    // The text stays: the menu's heading above row 6 goes on naming the
    // station, and the explanation's padded lines write over the menu box.
    drawBackground(keeper);
    at(keeper, 6, kTaskColumn);
}

void clearTextWindow(Keeper& keeper) {
    clearRows(keeper, 2, 24, 1, platform::kColumns);
    at(keeper, 2, 1);
}

void clearRows(Keeper& keeper, int fromRow, int toRow, int column, int width) {
    auto& con = console(keeper);
    con.setColour(7, 0);
    // Never past the row's end, so nothing wraps into the next row.
    const int blanks = std::min(width, platform::kColumns - column + 1);
    // Both end rows are included. Afterwards the cursor stands behind the last blanks and the
    // colour is 7 on 0, so a caller has to place the cursor before it writes.
    for (int row = fromRow; row <= toRow; ++row) {
        con.locate(row, column);
        con.print(std::string(static_cast<std::size_t>(blanks), ' '));
    }
}

void at(Keeper& keeper, int row, int column) {
    console(keeper).locate(row, column);
}

void setColour(Keeper& keeper, int colour, int background) {
    console(keeper).setColour(colour, background);
}

void put(Keeper& keeper, std::string_view utf8, int colour, int background) {
    putBytes(keeper, station::sjis(utf8), colour, background);
}

void putBytes(Keeper& keeper, std::string_view sjis, int colour, int background) {
    auto& con = console(keeper);
    con.setColour(colour, background);
    con.print(sjis);
}

void say(Keeper& keeper, std::string_view utf8, int colour, int background) {
    sayBytes(keeper, station::sjis(utf8), colour, background);
}

void sayBytes(Keeper& keeper, std::string_view sjis, int colour, int background) {
    startLine(keeper);
    putBytes(keeper, sjis, colour, background);
}

void line(Keeper& keeper, std::string_view utf8, int colour) {
    say(keeper, utf8, colour);
    emptyLine(keeper);
}

void blankLine(Keeper& keeper) {
    // Takes the colour in force, so a blank line between coloured texts doesn't change the colour
    // for what follows.
    sayBytes(keeper, std::string(kBlankLineWidth, ' '), console(keeper).colour());
    emptyLine(keeper);
}

void emptyLine(Keeper& keeper) {
    console(keeper).newLine();
}

std::string readAnswer(Keeper& keeper) {
    platform::LineEditor editor(console(keeper), {.maxLength = kMaxAnswer, .controlBytes = false});
    bool full = false;
    while (true) {
        // Checked on every pass, before a key is taken. The one-minute wait below limits a single
        // wait, not the answer: the loop comes round and looks again.
        endIfStopRequested(keeper);
        auto key = keeper.platform.readKey();
        // The end of the keyboard is asked about only when no key is ready, so keys already typed
        // are used up first.
        if (!key) {
            // A script's keys are all typed: the answer will never come.
            if (keeper.platform.keyboardEnded())
                throw Finished{0, "keeprun: the keyboard's input has ended"};
            keeper.platform.wait(std::chrono::minutes(1), {.keys = true, .serial = false});
            continue;
        }
        if (key->kind != platform::Key::Kind::Byte) continue;
        switch (editor.take(key->byte)) {
            case platform::LineEditor::Step::Done:
                return editor.line();
            case platform::LineEditor::Step::Full:
                // Once, not for every byte of a long paste.
                if (!std::exchange(full, true)) beep(keeper);
                break;
            case platform::LineEditor::Step::Editing:
                break;
        }
    }
}

// readAnswer() sets no colour, so the answer is echoed in the prompt's.
std::string ask(Keeper& keeper, std::string_view utf8Prompt, int colour) {
    say(keeper, utf8Prompt, colour);
    std::string answer = readAnswer(keeper);
    emptyLine(keeper);
    return answer;
}

bool isYes(std::string_view answer) {
    return answer == "Y" || answer == "y";
}

void beep(Keeper& keeper) {
    keeper.platform.beep();
}

void pause(Keeper& keeper) {
    // Multiplied as a double so that a fraction counts: a pacing of 0.5 gives 500 ms, and 0 gives
    // no pause.
    const auto length = std::chrono::milliseconds(
        static_cast<long>(static_cast<double>(kPause.count()) * keeper.platform.screenPacing()));
    keeper.platform.wait(length, {.keys = false, .serial = false});
    endIfStopRequested(keeper);
}

// Thrown without a message, unlike the end of the keyboard's input, which names its reason.
void endIfStopRequested(Keeper& keeper) {
    if (keeper.platform.stopRequested()) throw Finished{0, {}};
}

}  // namespace keeper
