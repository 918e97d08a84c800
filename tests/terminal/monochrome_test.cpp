// The monochrome look: with NO_COLOR set, and on a terminal type without
// colours, every screen shows in the attributes of a monochrome display and
// nothing that shows in colour vanishes.
//
// The same keys go to the program in colour and to the program without
// colours, side by side; at each screen every cell of the second is compared
// with the colour cell the first shows: the same character, no colour code,
// a bright foreground bold, a background other than black in reverse video,
// blue on black underlined, and a full block a solid bar in its foreground.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/terminal_screen_internal.h"
#include "estimate_fixture.h"
#include "terminal_steps.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

using termtest::TmuxSession;
using Cells = std::vector<std::vector<TmuxSession::CellLook>>;
using Style = TmuxSession::Style;

const std::string kFullBlock = "█";

// The terminal's colour numbers (ANSI): 0 black, 4 blue; +8 bright; -1 the
// terminal's default, which the program never leaves.
constexpr int kAnsiBlack = 0;
constexpr int kAnsiBlue = 4;

// How the colour cell must show without colours.
TmuxSession::CellLook MonochromeOf(const TmuxSession::CellLook& colour) {
  int fg = colour.style.foreground < 0 ? 7 : colour.style.foreground;
  int bg = colour.style.background < 0 ? kAnsiBlack : colour.style.background;
  TmuxSession::CellLook mono{colour.text, Style{}};
  mono.style.bold = fg >= 8;
  mono.style.blink = colour.style.blink;
  if (colour.text == kFullBlock) {
    if (fg == kAnsiBlack) mono.text = " ";
  } else if (bg != kAnsiBlack) {
    mono.style.reverse = true;
  } else {
    mono.style.underline = (fg & 7) == kAnsiBlue;
  }
  return mono;
}

std::string Describe(const TmuxSession::CellLook& cell) {
  const Style& s = cell.style;
  return "'" + cell.text + "' fg " + std::to_string(s.foreground) + " bg " + std::to_string(s.background) +
         (s.bold ? " bold" : "") + (s.blink ? " blink" : "") + (s.underline ? " underline" : "") +
         (s.reverse ? " reverse" : "");
}

class Monochrome : public ::testing::TestWithParam<const char*> {
 protected:
  // Both programs show the screen: every cell of the monochrome one is the
  // monochrome look of the colour one.
  void CompareScreens(const char* screen) {
    ASSERT_TRUE(colour_->WaitFor(screen)) << colour_->Screen();
    ASSERT_TRUE(mono_->WaitFor(screen)) << mono_->Screen();
    Cells colourCells = colour_->SteadyCells();
    Cells monoCells = mono_->SteadyCells();
    ASSERT_GE(colourCells.size(), 25u) << screen;
    ASSERT_GE(monoCells.size(), 25u) << screen;
    int wrong = 0;
    for (size_t y = 0; y < 25; ++y) {
      for (size_t x = 0; x < 80; ++x) {
        TmuxSession::CellLook expected = MonochromeOf(colourCells[y][x]);
        TmuxSession::CellLook got = monoCells[y][x];
        if (got.text == " " && expected.text == " ") {
          // Bold and blink do not show on a blank, and the terminal may
          // erase rather than write one.
          got.style.bold = expected.style.bold = false;
          got.style.blink = expected.style.blink = false;
        }
        if (got.text == expected.text && got.style == expected.style) continue;
        if (++wrong <= 5)
          ADD_FAILURE() << screen << ", column " << x + 1 << ", row " << y + 1 << ": "
                        << Describe(got) << ", expected " << Describe(expected) << " for colour cell "
                        << Describe(colourCells[y][x]);
      }
    }
    EXPECT_EQ(wrong, 0) << screen << "\n" << mono_->Screen();
  }

  // The same keys to both programs.
  void Type(const char* text) {
    colour_->Type(text);
    mono_->Type(text);
  }

  testsupport::TempDir colourDir_;
  std::string monoDir_ = colourDir_.path() + "/mono";
  std::unique_ptr<TmuxSession> colour_, mono_;
};

TEST_P(Monochrome, EveryScreenShowsInAttributesAndStaysReadable) {
  fixture::WriteRateCard();  // into the colour program's directory
  std::filesystem::create_directory(monoDir_);
  std::filesystem::copy_file("CQ-RATES.DAT", monoDir_ + "/CQ-RATES.DAT");
  colour_ = std::make_unique<TmuxSession>(colourDir_.path(), termtest::RecordedRun(CINQUOTE_BINARY));
  // Kept open after the end, to see what the program leaves on the terminal.
  mono_ = std::make_unique<TmuxSession>(
      monoDir_, std::string(GetParam()) + " " + termtest::RecordedRun(CINQUOTE_BINARY) + "; sleep 600");
  ASSERT_TRUE(colour_->started()) << colour_->error();
  ASSERT_TRUE(mono_->started()) << mono_->error();

  ASSERT_NO_FATAL_FAILURE(CompareScreens("Choice?"));
  // The prompt bar on row 25 (full blocks, blue on blue) is there, and the
  // banner stands out in reverse video.
  EXPECT_EQ(mono_->Row(25).substr(0, 1 + 3 * 3), " " + kFullBlock + kFullBlock + kFullBlock);
  EXPECT_TRUE(mono_->StyleAt(12, 1) == (Style{.bold = true, .reverse = true}));

  Type("c");
  ASSERT_NO_FATAL_FAILURE(CompareScreens("Create Estimate Menu"));
  Type("c");
  ASSERT_TRUE(termtest::WaitForCursor(*colour_, 1, 12));
  ASSERT_TRUE(termtest::WaitForCursor(*mono_, 1, 12));
  ASSERT_NO_FATAL_FAILURE(CompareScreens("Project Name Entry"));

  for (TmuxSession* tmux : {colour_.get(), mono_.get()}) {
    tmux->Type("mono job");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitForRow(12, "MONO JOB")) << tmux->Screen();
    tmux->Press("Enter");
    ASSERT_NO_FATAL_FAILURE(termtest::AtField(*tmux, "Client Data Entry", 23, 6));
    ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(*tmux, "mono client", "mary jones"));
  }
  ASSERT_NO_FATAL_FAILURE(CompareScreens("Rate Selection Menu"));

  // X there aborts the program.
  Type("x");
  ASSERT_NO_FATAL_FAILURE(CompareScreens("Press any key..."));
  EXPECT_TRUE(mono_->StyleAt(5, 1) == Style{}) << "the red bar";
  Type(" ");
  termtest::RunResult end = termtest::WaitForEnd(monoDir_);
  ASSERT_TRUE(end.ended) << mono_->Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_EQ(end.stderrText, "Cinquote - Program Aborted: User terminated...\n");
  // Nothing of the program is left on the terminal, with or without an
  // alternate screen.
  EXPECT_TRUE(mono_->WaitForBlank()) << mono_->Screen();
}

INSTANTIATE_TEST_SUITE_P(ColoursRefusedOrMissing, Monochrome, ::testing::Values("NO_COLOR=1", "TERM=vt100"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.index == 0 ? "NoColor" : "Vt100WithoutColours");
                         });

// No screen writes blue on black but in full blocks, so the underline is
// seen here, with the rule's edges.
TEST(MonochromeLook, OfTheAttributeByte) {
  using console::Cell;
  using console::LookWithoutColours;
  using console::MonochromeLook;
  struct Case {
    Cell cell;
    MonochromeLook look;
  };
  const Case cases[] = {
      {{'A', 0x07}, {}},                                      // light grey on black: normal
      {{'A', 0x0F}, {.bold = true}},                          // white
      {{'A', 0x01}, {.underline = true}},                     // blue on black
      {{'A', 0x09}, {.bold = true, .underline = true}},       // light blue on black
      {{'A', 0x1F}, {.bold = true, .reverse = true}},         // white on blue
      {{'A', 0x11}, {.reverse = true}},                       // blue on blue: reverse, not underlined
      {{'A', 0x70}, {.reverse = true}},                       // black on light grey
      {{'A', 0x83}, {.blink = true}},                         // blinking cyan
      {{219, 0x11}, {}},                                      // full block, blue on blue: a solid bar
      {{219, 0x01}, {}},                                      // full block, blue on black: a solid bar
      {{219, 0x4C}, {.bold = true}},                          // light red block on red
      {{219, 0x00}, {.blank = true}},                         // black block on black: nothing
      {{219, 0x10}, {.blank = true}},                         // black block on blue: nothing
  };
  for (const Case& c : cases)
    EXPECT_TRUE(LookWithoutColours(c.cell) == c.look) << "character " << int{c.cell.ch} << ", attribute "
                                                       << int{c.cell.attr};
}

}  // namespace
