// The list box behaviours the program relies on, through the messages it sends: the directory list
// of the main window (sorted, single selection) and its file list (sorted, extended selection).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/listbox.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

using Strings = std::vector<std::string>;

// One WM_COMMAND as the dialog received it. The defaulted comparison lets a test compare the whole
// record, order included, with a list written out by hand.
struct Command {
  int id;
  int code;
  HWND control;
  bool operator==(const Command&) const = default;
};
// A global because the dialog procedure is a plain function and cannot reach the fixture. SetUp
// empties it, so no test sees the commands of the one before.
std::vector<Command> Commands;

// For a control's notification the low word of wParam is the control's id, the high word the
// notification code, and lParam the control's handle. Returning 0 tells the dialog manager that
// the message was not handled, so its default processing goes on.
INT_PTR RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    Commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
  }
  return 0;
}

// The lists are taken from the program's own dialog template instead of being created here, so the
// tests run against the styles that the template gives them.
class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Commands.clear();
    window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordingProc, 0);
    ASSERT_NE(nullptr, window);
    single = GetDlgItem(window, IDC_DIRECTORIES);
    multi = GetDlgItem(window, IDC_FILES);
  }
  void TearDown() override { DestroyWindow(window); }

  LRESULT Send(HWND list, UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(list, message, w, l); }
  LRESULT Add(HWND list, const char* text) { return Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  // The search begins at the item after start, so -1 begins it at the top. The cast carries -1
  // through the unsigned WPARAM.
  LRESULT Find(HWND list, int start, const char* text) {
    return Send(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
  }
  Strings Items(HWND list) {
    Strings out;
    // LB_GETTEXT is told no buffer size, so a test's texts must stay below 256 bytes, the
    // terminator included.
    char text[256];
    for (LRESULT i = 0; i < Send(list, LB_GETCOUNT); ++i) {
      Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  std::vector<int> SelectedItems(HWND list, int room = 100) {
    // Filled with -7, which is no item's position, so an entry that the list counts but does not
    // write shows up in a comparison. room is the most that the list may write.
    std::vector<int> out(static_cast<std::size_t>(room), -7);
    LRESULT n = Send(list, LB_GETSELITEMS, static_cast<WPARAM>(room), reinterpret_cast<LPARAM>(out.data()));
    // An error such as LB_ERR is negative and gives an empty result; otherwise only the entries
    // reported as written are kept.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }

  HWND window = nullptr;
  HWND single = nullptr;
  HWND multi = nullptr;
};

TEST_F(ListBoxTest, SortedInsertionKeepsOrderAndReturnsThePosition) {
  // The positions follow from the list so far: after b, A, a and c it reads A, a, b, c, so "B"
  // goes behind "b", at 3. In ASCII a backslash lies between the upper and the lower case letters,
  // so in a byte order its place ahead of "A" depends on letters being compared as lower case.
  struct Step {
    const char* text;
    LRESULT position;
  };
  // Equal but for case: the newcomer goes after the ones already there.
  const Step steps[] = {{"b", 0}, {"A", 0}, {"a", 1}, {"c", 3}, {"B", 3}, {"", 0}, {"<root>", 1}, {"\\q", 2}};
  for (const Step& s : steps) EXPECT_EQ(s.position, Add(single, s.text)) << s.text;
  EXPECT_EQ((Strings{"", "<root>", "\\q", "A", "a", "b", "B", "c"}), Items(single));

  // A selected item stays selected when others are inserted before it.
  ASSERT_EQ(5, Send(single, LB_SETCURSEL, 5));
  // "aa" goes between "a" at 4 and "b" at 5, which pushes the selected "b" to 6.
  Add(single, "aa");
  EXPECT_EQ(6, Send(single, LB_GETCURSEL));
}

TEST_F(ListBoxTest, FindStringExactIgnoresCaseAndWrapsFromItsStart) {
  for (const char* t : {"apple", "B", "b", "Banana", "c"}) Add(single, t);
  ASSERT_EQ((Strings{"apple", "B", "b", "Banana", "c"}), Items(single));
  struct Case {
    int start;
    const char* text;
    LRESULT found;
  };
  // From 1 the search meets "b" at 2; from 2 it passes "Banana" and "c", wraps, and stops at "B",
  // at 1. The start item itself is looked at last, so "apple" from 0 still gives 0. A start past
  // the end, 99, acts like the top. "ban" shows that a prefix is not a match.
  const Case cases[] = {{-1, "b", 1},
                        {0, "b", 1},
                        {1, "b", 2},
                        {2, "b", 1},
                        {3, "B", 1},
                        {4, "b", 1},
                        {99, "b", 1},
                        {-1, "APPLE", 0},
                        {0, "apple", 0},
                        {-1, "ban", LB_ERR},
                        {-1, "bananas", LB_ERR},
                        {-1, "", LB_ERR},
                        {2, "BANANA", 3},
                        {3, "banana", 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, Find(single, c.start, c.text)) << c.start << " " << c.text;
  }
  Send(single, LB_RESETCONTENT);
  EXPECT_EQ(LB_ERR, Find(single, -1, "b"));
}

TEST_F(ListBoxTest, ErrorResults) {
  Add(single, "x");
  Add(multi, "y");
  char text[256] = "unchanged";
  struct Case {
    const char* what;
    LRESULT got;
  };
  // The messages are sent while the table is being built, in the order written, so each result
  // depends on the rows above it. Clearing with SETCURSEL -1 returns LB_ERR although it does what
  // was asked.
  const Case cases[] = {
      {"GETCURSEL with none selected", Send(single, LB_GETCURSEL)},
      {"GETTEXT past the end", Send(single, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text))},
      {"GETTEXT at -1", Send(single, LB_GETTEXT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text))},
      {"GETTEXTLEN past the end", Send(single, LB_GETTEXTLEN, 5)},
      {"SETCURSEL past the end", Send(single, LB_SETCURSEL, 1)},
      {"SETCURSEL -1 (clears)", Send(single, LB_SETCURSEL, static_cast<WPARAM>(-1))},
      {"SETCURSEL on extended", Send(multi, LB_SETCURSEL, 0)},
      {"SETSEL on single", Send(single, LB_SETSEL, 1, 0)},
      {"SETSEL past the end", Send(multi, LB_SETSEL, 1, 3)},
      {"GETSELCOUNT on single", Send(single, LB_GETSELCOUNT)},
      {"GETSELITEMS on single", Send(single, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(text))},
      {"GETCURSEL on extended with none", Send(multi, LB_GETCURSEL)},
      {"DELETESTRING past the end", Send(single, LB_DELETESTRING, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(LB_ERR, c.got) << c.what;
  // Must come before the successful read below, which overwrites the buffer. It covers the failed
  // GETTEXT calls and the refused GETSELITEMS, which were all handed this same buffer.
  EXPECT_STREQ("unchanged", text);
  // The result is the text's length without its terminator.
  EXPECT_EQ(1, Send(single, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)));
  EXPECT_STREQ("x", text);
}

TEST_F(ListBoxTest, SingleSelection) {
  for (const char* t : {"a", "b", "c"}) Add(single, t);
  EXPECT_EQ(1, Send(single, LB_SETCURSEL, 1));
  EXPECT_EQ(1, Send(single, LB_GETCURSEL));
  EXPECT_EQ(2, Send(single, LB_SETCURSEL, 2));
  EXPECT_EQ(2, Send(single, LB_GETCURSEL));
  // Selecting 2 has deselected 1, as a single-selection list holds one selection at most.
  EXPECT_EQ(0, Send(single, LB_GETSEL, 1));
  EXPECT_EQ(LB_ERR, Send(single, LB_SETCURSEL, static_cast<WPARAM>(-1)));
  EXPECT_EQ(LB_ERR, Send(single, LB_GETCURSEL));
  Send(single, LB_SETCURSEL, 0);
  Send(single, LB_RESETCONTENT);
  // An item is put back at position 0, the one selected before the reset, so an index that
  // outlived the reset would be reported here.
  Add(single, "a");
  EXPECT_EQ(LB_ERR, Send(single, LB_GETCURSEL));
}

TEST_F(ListBoxTest, ExtendedSelection) {
  for (const char* t : {"d", "b", "a", "c", "e"}) Add(multi, t);
  EXPECT_EQ(0, Send(multi, LB_GETSELCOUNT));
  EXPECT_EQ(std::vector<int>{}, SelectedItems(multi));
  // LB_SETSEL takes the state in wParam and the position in lParam. Position 3 is set twice yet
  // counts once, and the positions come back in ascending order, not in the order they were
  // selected.
  Send(multi, LB_SETSEL, TRUE, 3);
  Send(multi, LB_SETSEL, TRUE, 1);
  Send(multi, LB_SETSEL, TRUE, 3);
  EXPECT_EQ(2, Send(multi, LB_GETSELCOUNT));
  EXPECT_EQ((std::vector<int>{1, 3}), SelectedItems(multi));
  EXPECT_EQ((std::vector<int>{1}), SelectedItems(multi, 1));
  // With several items selected the answer here is the lowest of them, 1, and not the one set
  // last, 3.
  EXPECT_EQ(1, Send(multi, LB_GETCURSEL));
  // Position -1 stands for every item, both here and when deselecting below.
  Send(multi, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(5, Send(multi, LB_GETSELCOUNT));
  Send(multi, LB_SETSEL, FALSE, 0);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), SelectedItems(multi));
  // Position 2 is "c", which is selected, so the count drops from 4 to 3 while "b", "d" and "e"
  // stay selected.
  Send(multi, LB_DELETESTRING, 2);
  EXPECT_EQ(3, Send(multi, LB_GETSELCOUNT));
  EXPECT_EQ((Strings{"a", "b", "d", "e"}), Items(multi));
  Send(multi, LB_SETSEL, FALSE, -1);
  EXPECT_EQ(0, Send(multi, LB_GETSELCOUNT));
  Send(multi, LB_SETSEL, TRUE, -1);
  Send(multi, LB_RESETCONTENT);
  Add(multi, "z");
  EXPECT_EQ(0, Send(multi, LB_GETSELCOUNT));
}

// The program's own selection is silent; the user's is told to the dialog, with the list's handle.
TEST_F(ListBoxTest, OnlyTheUsersSelectionNotifies) {
  for (const char* t : {"a", "b", "c"}) {
    Add(single, t);
    Add(multi, t);
  }
  Send(single, LB_SETCURSEL, 1);
  Send(multi, LB_SETSEL, TRUE, 2);
  Send(single, LB_RESETCONTENT);
  EXPECT_EQ(std::vector<Command>{}, Commands);
  // The reset above emptied this list, and the input below needs its three items.
  for (const char* t : {"a", "b", "c"}) Add(single, t);

  using Kind = platform::Input::Kind;
  // Select carries the wanted positions in its list and leaves the single position at -1;
  // DoubleClick does the reverse.
  platform::DeliverInput(window, {Kind::Select, IDC_DIRECTORIES, {2}, -1, {}});
  EXPECT_EQ(2, Send(single, LB_GETCURSEL));
  platform::DeliverInput(window, {Kind::Select, IDC_FILES, {0, 1}, -1, {}});
  EXPECT_EQ((std::vector<int>{0, 1}), SelectedItems(multi));
  // An empty list of positions deselects everything, and this is reported as a change too.
  platform::DeliverInput(window, {Kind::Select, IDC_FILES, {}, -1, {}});
  EXPECT_EQ(0, Send(multi, LB_GETSELCOUNT));
  // A double click selects its item (keeping the others in an extended list), then reports both.
  Send(multi, LB_SETSEL, TRUE, 0);
  platform::DeliverInput(window, {Kind::DoubleClick, IDC_FILES, {}, 2, {}});
  EXPECT_EQ((std::vector<int>{0, 2}), SelectedItems(multi));
  // Item 2 is already selected, by the first input, so this double click reports LBN_DBLCLK alone.
  // The next one moves the selection to 0 and so reports LBN_SELCHANGE first.
  platform::DeliverInput(window, {Kind::DoubleClick, IDC_DIRECTORIES, {}, 2, {}});
  platform::DeliverInput(window, {Kind::DoubleClick, IDC_DIRECTORIES, {}, 0, {}});
  EXPECT_EQ(0, Send(single, LB_GETCURSEL));
  EXPECT_EQ((std::vector<Command>{{IDC_DIRECTORIES, LBN_SELCHANGE, single},
                                  {IDC_FILES, LBN_SELCHANGE, multi},
                                  {IDC_FILES, LBN_SELCHANGE, multi},
                                  {IDC_FILES, LBN_SELCHANGE, multi},
                                  {IDC_FILES, LBN_DBLCLK, multi},
                                  {IDC_DIRECTORIES, LBN_DBLCLK, single},
                                  {IDC_DIRECTORIES, LBN_SELCHANGE, single},
                                  {IDC_DIRECTORIES, LBN_DBLCLK, single}}),
            Commands);
}

TEST_F(ListBoxTest, LargeListsStayInOrder) {
  // Pseudo-random names, many equal but for case, into a sorted list: the order holds throughout.
  std::uint32_t x = 7;
  for (int i = 0; i < 5000; ++i) {
    // The seed is fixed, so every run inserts the same names. There are at most 700 numbers in two
    // spellings, 1400 names for 5000 items, so repeats are certain.
    x = x * 1103515245u + 12345u;
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal plus a temporary.
    std::string name = "n";
    name += std::to_string((x >> 16) % 700);
    if (x & 0x100) name[0] = 'N';
    Add(multi, name.c_str());
  }
  Strings items = Items(multi);
  ASSERT_EQ(5000u, items.size());
  for (std::size_t i = 1; i < items.size(); ++i) {
    ASSERT_LE(platform::CompareFolded(items[i - 1], items[i]), 0) << i;
  }
  // Every item is found by its own text, case aside.
  for (int i = 0; i < 5000; i += 97) {
    std::string upper = items[static_cast<std::size_t>(i)];
    upper[0] = 'N';
    // Starting at i - 1 makes item i the first one looked at. A search from the top could stop at
    // an earlier item with an equal name.
    LRESULT at = Find(multi, i - 1, upper.c_str());
    EXPECT_EQ(i, at);
  }
}


// The model against a plain vector kept in the same order, through adds in and out of order,
// removals, selections and item data: runs split and vanish, and every position must stay right.
TEST(ListBoxModelOrder, MatchesAPlainSortedVectorThroughAddsAndRemovals) {
  struct Expected {
    std::string text;
    std::uintptr_t data;
    bool selected;
  };
  // Both modes start from the same seed and draw numbers in the same way, so they go through the
  // same adds and removals and differ only in where an item lands.
  for (bool sorted : {true, false}) {
    platform::ListBoxModel list(sorted, true);
    std::vector<Expected> expected;
    std::uint32_t x = 11;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainders below are taken.
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int step = 0; step < 6000; ++step) {
      const std::uint32_t r = next();
      if (r % 5 == 0 && !expected.empty()) {
        const int at = static_cast<int>(next() % expected.size());
        ASSERT_TRUE(list.Remove(at));
        expected.erase(expected.begin() + at);
        continue;
      }
      // A third of the names arrive in order, the rest anywhere, many equal but for case.
      std::string name = r % 3 == 0 ? "z" + std::to_string(100000 + step) : "m" + std::to_string(next() % 900);
      if (r & 0x40) name[0] = static_cast<char>(name[0] - 'a' + 'A');
      auto place = expected.end();
      if (sorted) {
        // upper_bound gives the place after all equal names, the same rule the sorted list follows
        // for newcomers. An unsorted list appends, so there place stays at the end.
        place = std::upper_bound(expected.begin(), expected.end(), name, [](const std::string& n, const Expected& e) {
          return platform::CompareFolded(n, e.text) < 0;
        });
      }
      const int at = list.Add(name);
      ASSERT_EQ(place - expected.begin(), at) << step;
      // One is added so that no item holds 0, the value read for a position that does not exist.
      ASSERT_TRUE(list.SetData(at, static_cast<std::uintptr_t>(step) + 1));
      const bool selected = r % 7 == 0;
      ASSERT_TRUE(list.SetSelected(at, selected));
      expected.insert(place, Expected{name, static_cast<std::uintptr_t>(step) + 1, selected});
    }
    ASSERT_EQ(static_cast<int>(expected.size()), list.Count());
    std::vector<int> selected;
    for (int i = 0; i < list.Count(); ++i) {
      const Expected& e = expected[static_cast<std::size_t>(i)];
      ASSERT_EQ(e.text, *list.Text(i)) << i;
      ASSERT_EQ(e.data, list.Data(i)) << i;
      ASSERT_EQ(e.selected, list.IsSelected(i)) << i;
      if (e.selected) selected.push_back(i);
    }
    EXPECT_EQ(selected, list.SelectedItems());
    EXPECT_EQ(static_cast<int>(selected.size()), list.SelectedCount());
    // Read back to front, so no lookup is the one after the last.
    for (int i = list.Count() - 1; i >= 0; i -= 13)
      ASSERT_EQ(expected[static_cast<std::size_t>(i)].text, *list.Text(i));
    if (sorted) {
      for (int i = 0; i < list.Count(); i += 29) {
        // A search from the top must give the first of the equal names, so the item before the one
        // found has to compare strictly less.
        const int found = list.FindExact(-1, expected[static_cast<std::size_t>(i)].text);
        ASSERT_GE(found, 0);
        EXPECT_EQ(0, platform::CompareFolded(*list.Text(found), expected[static_cast<std::size_t>(i)].text));
        ASSERT_TRUE(found == 0 || platform::CompareFolded(*list.Text(found - 1), *list.Text(found)) < 0) << i;
      }
    }
    // Count() is one past the last position, so setting data there is refused.
    EXPECT_FALSE(list.SetData(list.Count(), 1));
    EXPECT_EQ(0u, list.Data(-1));
  }
}

}  // namespace

namespace {

// Reading position after position is served from the last position read; inserts and removals
// in between must never leave a stale answer.
TEST(ListBoxModelReads, ReadsBetweenChangesSeeTheListAsItIs) {
  platform::ListBoxModel list(true, true);
  std::vector<std::string> model;  // the same items, kept sorted the slow way
  // The loop ends on the last item, so the read of position 1 after it has to go backwards.
  auto check = [&](const char* when) {
    ASSERT_EQ(static_cast<int>(model.size()), list.Count()) << when;
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(model[static_cast<std::size_t>(i)], *list.Text(i)) << when;
    if (list.Count() > 2) {
      EXPECT_EQ(model[1], *list.Text(1)) << when << ": a step back";
    }
  };
  for (int round = 0; round < 40; ++round) {
    std::string item = "k";
    // 53 is prime and does not divide 7919, so the 40 rounds give 40 different numbers: 0, 22, 44,
    // 13 and so on. The inserts therefore land all over the list, and with no duplicates and one
    // letter case a plain string comparison gives the list's order.
    item += std::to_string((round * 7919) % 53);
    list.Add(item);
    model.insert(std::upper_bound(model.begin(), model.end(), item), item);
    if (list.Count() > 3) {
      // The check before this insert ended by reading position 1, so this asks for the very next
      // position with a change in between.
      EXPECT_EQ(model[2], *list.Text(2));
    }
    check("after an insert");
    if (round % 5 == 4) {
      // The first removal comes in round 4, when there are five items, so position 3 exists each
      // time.
      ASSERT_TRUE(list.Remove(3));
      model.erase(model.begin() + 3);
      check("after a removal");
    }
  }
  list.Clear();
  model.clear();
  check("after clearing");
}

}  // namespace
