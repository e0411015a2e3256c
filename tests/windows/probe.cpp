// A small Windows console tool that the GUI tests run beside the program under Wine: it finds
// top-level windows by their titles and types keys into them as a user would.
//
//   probe wait TITLE [SECONDS]   waits until a visible window titled TITLE exists (default 20 s)
//   probe alt TITLE LETTER       puts that window in front and presses Alt+LETTER
//   probe list                   prints the titles of the visible top-level windows
//   probe resources EXE          prints the dialogs, menus and icon groups EXE holds, and its
//                                version: "dialogs 102 104 ...; menus 101; icons 103; version 1.1.0.0";
//                                then the version block's other fields ("CompanyName=...; ..."),
//                                and the sizes and bits of icon group 1 ("icon 1: 16x32 24x32 ...")
//   probe titleicon TITLE EXE    prints "own icon" when the title bar of that window shows EXE's
//                                icon 1 at the small icon size, else "no own icon" (status 1)
//   probe manifest EXE           prints the manifest EXE holds (resource 1 of type 24), or "none"
//   probe items TITLE ID         prints the items of list box ID in that window as the list box
//                                holds them (its wide text), in UTF-8, one a line
//   probe select TITLE ID TEXT OTHER
//                                selects the item TEXT of list box ID in that window as a click does
//                                (LB_SETCURSEL, then LBN_SELCHANGE to the window), waits until the
//                                window has handled it and its lists are painted, and prints the
//                                milliseconds that took and the count of list box OTHER then
//   probe reference N            the fair reference of such a fill: a sorted list box of its own on
//                                screen given the N names file00000.txt... the way a program that
//                                knows its list best fills it (not drawn while filled, room made
//                                first), painted; prints the milliseconds that took
//   probe command TITLE ID       posts the command ID to that window, as its menu or key would
//   probe size TITLE W H         makes that window W by H pixels; "max" for W maximises it
//   probe controls TITLE FILE    saves the window as the screen shows it to FILE (a BMP), and
//                                prints a line for each control: "ID CLASS shown|hidden
//                                drawn|blank", "fixed" for an edit box whose text (starting
//                                "Wi") is in a fixed-pitch font, and "at X,Y WxH",
//                                its place in the window's client area; a shown control is blank
//                                when its whole place on the screen is one colour
//   probe type TITLE ID TEXT     puts TEXT into the edit box ID of that window, or into the
//                                edit box inside control ID (a combo box's)
//   probe catch SECONDS          shows a window "Probe Drop" that takes files dropped on it through
//                                OLE, as Explorer does, and prints each dropped file's name and
//                                bytes ("NAME: BYTES"); ends after a drop, or after SECONDS (status 1)
//   probe drag TITLE ID TEXT TO  drags the item TEXT of list ID in that window with the mouse (a real
//                                press, moves and release) onto the middle of the window titled TO
//   probe tip TITLE ID TEXT      rests the mouse on the item TEXT of list ID in that window and prints
//                                the text of the tooltip that comes up (status 1 when none comes)
//   probe codepage               prints the system's ANSI and OEM code pages ("1251 866"), as a
//                                program without a code page of its own in its manifest gets them
//   probe share FILE             opens FILE for reading as a program that lets nobody delete or
//                                replace it does, prints "open" and keeps it open until its
//                                standard input ends
//   probe hold FILE              takes the lock the program takes before it writes FILE, prints
//                                "locked" and holds it until its standard input ends: another
//                                Parcelscope writing the archive, for the scenario tables
//
// Exit status 0 on success; 1, with the titles seen, when the window never came.
#include "tests/windows/probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace probe;

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "list") return List();
  if (command == "wait" && argc >= 3) {
    double seconds = argc >= 4 ? std::atof(argv[3]) : 20;
    return WaitFor(argv[2], seconds) != nullptr ? 0 : Missing(argv[2]);
  }
  if (command == "resources" && argc == 3) return Resources(argv[2]);
  if (command == "hold" && argc == 3) return Hold(argv[2]);
  if (command == "codepage") return CodePage();
  if (command == "tip" && argc == 5) return Tip(argv[2], std::atoi(argv[3]), argv[4]);
  if (command == "catch" && argc == 3) return Catch(std::atof(argv[2]));
  if (command == "drag" && argc == 6) return Drag(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  if (command == "type" && argc == 5) return Type(argv[2], std::atoi(argv[3]));
  if (command == "titleicon" && argc == 4) return TitleIcon(argv[2], argv[3]);
  if (command == "command" && argc == 4) return Command(argv[2], std::atoi(argv[3]));
  if (command == "size" && argc == 5) return Size(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "controls" && argc == 4) return Controls(argv[2], argv[3]);
  if (command == "reference" && argc == 3) return Reference(std::atoi(argv[2]));
  if (command == "select" && argc == 6) return Select(argv[2], std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
  if (command == "items" && argc == 4) return Items(argv[2], std::atoi(argv[3]));
  if (command == "share" && argc == 3) return Share(argv[2]);
  if (command == "manifest" && argc == 3) return Manifest(argv[2]);
  if (command == "alt" && argc == 4 && std::strlen(argv[3]) == 1) return PressAlt(argv[2], argv[3][0]);
  std::fprintf(stderr,
               "usage: probe wait TITLE [SECONDS] | probe alt TITLE LETTER | probe list | probe resources EXE |"
               " probe manifest EXE | probe hold FILE | probe codepage | probe share FILE |"
               " probe items TITLE ID | probe select TITLE ID TEXT OTHER |"
               " probe reference N | probe command TITLE ID | probe size TITLE W|max H |"
               " probe controls TITLE FILE | probe titleicon TITLE EXE |"
               " probe type TITLE ID TEXT |"
               " probe catch SECONDS | probe drag TITLE ID TEXT TO | probe tip TITLE ID TEXT\n");
  return 2;
}
