// The main window's additions under the Qt front end: context menus, keys, the picture in Preview,
// a resizable window whose controls follow it, a file's tooltip, files dropped on the window and
// the information icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "frontends/qt/list_model.h"
#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using platform::Input;
using qt_testing::ClickRow;
using qt_testing::Rows;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

// Encodes a one-colour picture of the given size in memory, so the archive can hold real image
// files without any being kept on disk. A format that Qt cannot write fails the test but does not
// stop it, and whatever bytes there are come back.
std::string ImageBytes(const char* format, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  // The buffer writes through to bytes and does not own it, so bytes is declared first and
  // outlives it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  // The length is passed along because image data holds zero bytes, at which a plain C string
  // would end.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A test queues its steps first and then calls RunProgram, which works through them. A step gets
// the window now waiting for its user. It returns true when it gave the program an input, so that
// the next step waits for that, and false when there is nothing to wait for.
class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = dir / "test.gob";
    // Kept in a member because it goes into the archive twice: whole as pic.png, and cut to 40
    // bytes as broken.png. The cut keeps the 8-byte PNG signature and the 25-byte header chunk but
    // no complete image data, so the file looks like a PNG and cannot be decoded.
    png = ImageBytes("PNG", QSize(40, 30));
    // Names without a backslash are the files of "<root>"; the others make the directories Docs
    // and pics. b.bin gives its length of 3 because its first byte is zero.
    testing_support::WriteFile(archive, PackArchive({{"a.txt", "hello\nworld\n"},
                                                     {"b.bin", std::string("\0\1\2", 3)},
                                                     {"Docs\\x.txt", std::string(5, 'x')},
                                                     {"pics\\pic.png", png},
                                                     {"pics\\pic.bmp", ImageBytes("BMP", QSize(8, 6))},
                                                     {"pics\\broken.png", png.substr(0, 40)}}));
  }

  // A right click in the middle of a list.
  void RightClick(QListView& view) {
    const QPoint at = view.viewport()->rect().center();
    // A context menu event carries its place twice, within the viewport and on the screen. A test
    // that answers the menu must set onPopupMenu before it calls RightClick.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
  }
  // Steps that select one file of a directory.
  void SelectFile(const std::string& directory, const std::string& file) {
    // The name is captured by value: the step runs inside RunProgram, long after SelectFile has
    // returned and its arguments are gone. The row is looked up just as late, once the list has
    // been filled.
    session.steps.push_back([this, directory](HWND d) -> bool {
      const int row = session.RowOf(d, IDC_DIRECTORIES, directory);
      // A click on the item already selected changes nothing, and the program hears nothing.
      if (frontends::qt::SelectedRows(*session.List(d, IDC_DIRECTORIES)) == std::vector<int>{row}) return false;
      ClickRow(*session.List(d, IDC_DIRECTORIES), row);
      return true;
    });
    // A step of its own, so that the program has already answered the change of directory and the
    // file list shows the new directory's files when the row is looked up.
    session.steps.push_back([this, file](HWND d) -> bool {
      ClickRow(*session.List(d, IDC_FILES), session.RowOf(d, IDC_FILES, file));
      return true;
    });
  }

  // Members are destroyed in reverse order, so the session goes before the folder that holds its
  // archive.
  TempDir dir;
  std::string archive;
  std::string png;
  Session session;
};

TEST_F(Features, ContextMenusOfBothListsGoThroughTheirCommands) {
  std::vector<std::string> fileMenu, directoryMenu;
  SelectFile("<root>", "a.txt");
  session.steps.push_back([&](HWND d) -> bool {
    session.frontEnd.onPopupMenu = [&](QMenu& menu) {
      for (QAction* a : menu.actions()) fileMenu.push_back(a->text().toStdString());
      // The item is found by its command's number and not by its place in the menu, so a reordered
      // menu still chooses Preview. Return then runs the active item.
      menu.setActiveAction(menu.findChild<QAction*>(QStringLiteral("popup-%1").arg(IDM_VIEW_PREVIEW)));
      QTest::keyClick(&menu, Qt::Key_Return);
    };
    RightClick(*session.List(d, IDC_FILES));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_PREVIEW) << "Preview chosen from the menu opens it";
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Preview - a.txt");
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN);
    // Takes the place of the first handler, which would look for a Preview item that the directory
    // menu does not have.
    session.frontEnd.onPopupMenu = [&](QMenu& menu) {
      for (QAction* a : menu.actions()) directoryMenu.push_back(a->text().toStdString());
      QTest::keyClick(&menu, Qt::Key_Escape);
    };
    RightClick(*session.List(d, IDC_DIRECTORIES));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN) << "a dismissed menu runs nothing";
    return false;
  });
  // Needed where no step of the test closes the program itself.
  session.End();
  session.RunProgram(archive);
  // Compared after the run, because the steps fill both lists. The part after the tab is the key
  // shown beside the item; Export has none.
  EXPECT_EQ(fileMenu, (std::vector<std::string>{"E&xport", "&Preview\tF3", "&Rename\tF2", "&Delete\tDel"}));
  EXPECT_EQ(directoryMenu, (std::vector<std::string>{"Export &All", "&Import", "&Delete\tDel"}));
}

TEST_F(Features, ShortcutKeysReachTheProgramAndTheMenusNameThem) {
  SelectFile("<root>", "a.txt");
  session.steps.push_back([&](HWND d) -> bool {
    // The menus show the keys.
    auto* newItem = session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_NEW));
    auto* find = session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_EDIT_FIND));
    auto* preview = session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_VIEW_PREVIEW));
    EXPECT_TRUE(newItem && newItem->text() == QStringLiteral("&New\tCtrl+N"));
    EXPECT_TRUE(find && find->text() == QStringLiteral("&Find...\tCtrl+F"));
    EXPECT_TRUE(preview && preview->text() == QStringLiteral("&Preview\tF3"));
    // The key goes to the file list and not to the window, so this also shows that a shortcut
    // works while a control has the focus.
    QTest::keyClick(session.List(d, IDC_FILES), Qt::Key_F3);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_PREVIEW);
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
    EXPECT_TRUE(text && text->toPlainText() == QStringLiteral("hello\nworld\n"));
    EXPECT_TRUE(text && text->isReadOnly());
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.List(d, IDC_FILES), Qt::Key_F, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_FIND);
    // Each key typed is a change of the pattern, and the list follows it.
    QTest::keyClicks(session.Widget<QLineEdit>(d, IDC_FIND_PATTERN), "*.png");
    return true;
  });
  // Five keys, five inputs: each wait takes the next one until the whole pattern is in.
  for (int i = 0; i < 5; ++i) {
    // True while the pattern is still incomplete, so the run waits for another key. Once the text
    // is "*.png" a step returns false and the run goes straight on, so a wait too many does no
    // harm.
    session.steps.push_back([](HWND d) -> bool { return d->Child(IDC_FIND_PATTERN)->text != "*.png"; });
  }
  session.steps.push_back([&](HWND d) -> bool {
    // Matches stand in the order of the archive, where pic.png comes before broken.png. The main
    // window sorts by name, so the same file is row 1 here and row 0 there.
    EXPECT_EQ(Rows(*session.List(d, IDC_FIND_MATCHES)),
              (std::vector<std::string>{"pics\\pic.png", "pics\\broken.png"}));
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_FIND_COUNT)->text().toStdString(), "2 matches");
    // F3 is the main window's key: in Find it does nothing.
    QTest::keyClick(session.Widget<QLineEdit>(d, IDC_FIND_PATTERN), Qt::Key_F3);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_FIND);
    ClickRow(*session.List(d, IDC_FIND_MATCHES), 1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // This second click on the same row, with its last argument true, closes Find and takes the
    // main window to the match: its directory is opened and the file selected.
    ClickRow(*session.List(d, IDC_FIND_MATCHES), 1, Qt::NoModifier, true);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN);
    EXPECT_EQ(qt_testing::Rows(*session.List(d, IDC_FILES)),
              (std::vector<std::string>{"broken.png", "pic.bmp", "pic.png"}));
    EXPECT_EQ(frontends::qt::SelectedRows(*session.List(d, IDC_FILES)), std::vector<int>{0});
    // 40 bytes is the length SetUp cut the picture to, so the status line speaks of the selected
    // file.
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_STATUS)->text().toStdString(), "broken.png, 40 bytes");
    QTest::keyClick(session.List(d, IDC_FILES), Qt::Key_F2);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_RENAME) << "F2 presses Rename";
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // Alt+F4 ends the program, which is why this test does not call End.
    QTest::keyClick(session.List(d, IDC_FILES), Qt::Key_F4, Qt::AltModifier);
    return true;
  });
  session.RunProgram(archive);
  // Stops the test here if nothing was received, since back() of an empty list is undefined.
  ASSERT_FALSE(session.frontEnd.received.empty());
  const Input& last = session.frontEnd.received.back().input;
  EXPECT_EQ(last.kind, Input::Kind::Key);
  EXPECT_EQ(last.id, VK_F4);
  // For a key, id holds the key's code and item the modifiers held with it, here Alt alone.
  EXPECT_EQ(last.item, FALT);
}

TEST_F(Features, PreviewShowsAPictureWhereQtCanDecodeIt) {
  bool shownPng = false, shownBmp = false;
  // Queues the steps for one file: select it, open Preview with F3, check what is shown, close it.
  // It runs nothing itself, so the calls below make one long queue.
  auto look = [&](const char* file, bool picture, QSize size, bool& shown) {
    SelectFile("pics", file);
    session.steps.push_back([this](HWND d) -> bool {
      QTest::keyClick(session.List(d, IDC_FILES), Qt::Key_F3);
      return true;
    });
    // file, picture and size are copied because they are gone once look returns. shown refers to a
    // variable of the test, which lives until the run is over.
    session.steps.push_back([&, file, picture, size](HWND d) -> bool {
      EXPECT_EQ(d->id, IDD_PREVIEW);
      auto* label = session.Widget<QLabel>(d, IDC_PREVIEW_PICTURE);
      auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
      // Just one of the two controls is visible: the picture where the file could be decoded, the
      // text where it could not.
      EXPECT_EQ(label && label->isVisible(), picture) << file;
      EXPECT_EQ(text && text->isVisible(), !picture) << file;
      if (picture && label) {
        EXPECT_EQ(label->pixmap().size(), size) << file << ": a small picture at its own size";
        shown = true;
        qt_testing::SaveScreenshot(*session.View(d), std::string("preview_") + file + ".png");
      } else if (text) {
        // The broken picture falls back to a hex dump: the offset, then the file's bytes. 89 50 4E
        // 47 is the start of the PNG signature, which the cut left in place.
        EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("00000000  89 50 4E 47")));
      }
      QTest::keyClick(session.View(d), Qt::Key_Escape);
      return true;
    });
  };
  // broken.png takes the branch that leaves shown alone, but look still needs a variable to refer
  // to.
  bool unused = false;
  look("pic.png", true, QSize(40, 30), shownPng);
  look("pic.bmp", true, QSize(8, 6), shownBmp);
  look("broken.png", false, QSize(), unused);
  session.End();
  session.RunProgram(archive);
  // The checks in a step count for nothing if the run ends before reaching it. These flags prove
  // that both pictures were looked at.
  EXPECT_TRUE(shownPng);
  EXPECT_TRUE(shownBmp);
}

TEST_F(Features, TheMainWindowsControlsFollowItsSize) {
  std::map<int, QRect> atStart;
  const int ids[] = {IDC_DIRECTORIES, IDC_FILES,  IDC_IMPORT, IDC_EXPORT,      IDC_EXPORT_ALL,
                     IDC_DELETE,      IDC_RENAME, IDC_STATUS, IDC_STATUS_FRAME};
  auto geometry = [&](HWND d, int id) { return session.View(d)->WidgetOf(d->Child(id))->geometry(); };
  const int dx = 120, dy = 70;
  session.steps.push_back([&](HWND d) -> bool {
    // Measured in a step because the widgets exist only while the program runs.
    for (int id : ids) atStart[id] = geometry(d, id);
    auto* view = session.View(d);
    view->resize(view->width() + dx, view->height() + dy);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // Takes the expected change of x, y, width and height against the start. The file list grows
    // both ways (0, 0, 120, 70), the buttons move right (120, 0, 0, 0), and the status line moves
    // down and widens (0, 70, 120, 0).
    const auto moved = [&](int id, int x, int y, int w, int h) {
      const QRect& r = atStart[id];
      EXPECT_EQ(geometry(d, id), QRect(r.x() + x, r.y() + y, r.width() + w, r.height() + h)) << "control " << id;
    };
    moved(IDC_DIRECTORIES, 0, 0, 0, dy);
    moved(IDC_FILES, 0, 0, dx, dy);
    for (int id : {IDC_IMPORT, IDC_EXPORT, IDC_EXPORT_ALL, IDC_DELETE, IDC_RENAME}) moved(id, dx, 0, 0, 0);
    moved(IDC_STATUS, 0, dy, dx, 0);
    moved(IDC_STATUS_FRAME, 0, dy, dx, 0);
    qt_testing::SaveScreenshot(*session.View(d), "main_window_resized.png");
    // Smaller than the template it cannot be: at that size everything is back in place.
    session.View(d)->resize(50, 50);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The template's size is in dialog units, which depend on the font, so 372 by 202 is turned
    // into pixels with the window's own base units before comparing.
    const frontends::qt::BaseUnits u = session.View(d)->units();
    EXPECT_EQ(session.View(d)->client()->size(),
              QSize(frontends::qt::DialogX(372, u), frontends::qt::DialogY(202, u)));
    // Exact equality also shows that growing and shrinking leaves no rounding error behind in the
    // layout.
    for (int id : ids) EXPECT_EQ(geometry(d, id), atStart[id]) << "control " << id;
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

TEST_F(Features, AFilesTooltipHasItsWholeStoredNameAndSize) {
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_DIRECTORIES), session.RowOf(d, IDC_DIRECTORIES, "Docs"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // Asks the model for the tooltip text directly, so no mouse has to hover and no delay has to
    // pass.
    auto tip = [&](int id, int row) {
      const QAbstractItemModel* model = session.List(d, id)->model();
      return model->data(model->index(row, 0), Qt::ToolTipRole).toString().toStdString();
    };
    EXPECT_EQ(tip(IDC_FILES, 0), "Docs\\x.txt, 5 bytes");
    // The directory list's items have no more to tell than their text.
    EXPECT_EQ(tip(IDC_DIRECTORIES, session.RowOf(d, IDC_DIRECTORIES, "Docs")), "Docs");
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

TEST_F(Features, FilesDroppedOnTheWindowAreImportedAndCheckShowsTheInformationIcon) {
  const std::string dropped = dir / "dropped.txt";
  testing_support::WriteFile(dropped, "dropped");
  session.steps.push_back([&](HWND d) -> bool {
    // The events hold a mere pointer to this data. It may live on the stack because sendEvent
    // returns only after the event has been handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    auto* view = session.View(d);
    const QPointF at = session.List(d, IDC_FILES)->geometry().center();
    // The enter event comes first, as in a real drag: there the window says whether it takes the
    // files, and the drop follows on that.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the main window takes files";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The new file lands in "<root>", the directory selected at the start, and is sorted in by
    // name.
    EXPECT_EQ(Rows(*session.List(d, IDC_FILES)), (std::vector<std::string>{"a.txt", "b.bin", "dropped.txt"}));
    session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_CHECK))->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_CHECK_RESULT);
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_CHECK_SUMMARY)->text().toStdString(), "No problems found in test.gob.");
    // The property names the icon, since the pixels depend on the desktop's theme. The pixmap is
    // then checked only for being there.
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_CHECK_ICON)->property("systemIcon").toString().toStdString(),
              "information");
    EXPECT_FALSE(session.Widget<QLabel>(d, IDC_CHECK_ICON)->pixmap().isNull());
    QTest::keyClick(session.View(d), Qt::Key_Return);
    return true;
  });
  session.End();
  session.RunProgram(archive);
  // Neither the import nor the check brought up a message box.
  EXPECT_TRUE(session.boxes.empty());
}

// Dragging files out: the drag carries file URLs of the entries, written whole into a folder of
// the drag's own under TMP, which goes once the drag has ended; a directory's drag carries its
// tree. The program's folder of drags goes when the program ends.
TEST_F(Features, DraggedFilesAreWrittenForTheDragAndRemovedOnceItEnds) {
  TempDir tmp;
  // Set before the program runs, so that its folder of drags is made in here, where the test can
  // see what is left over.
  qputenv("TMP", QByteArray::fromStdString(tmp.path()));
  std::vector<std::string> paths;
  std::vector<std::string> tree;
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 1, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // DragData is called directly because a real drag would wait for the mouse. No QDrag takes the
    // data over, so the test owns it.
    std::unique_ptr<QMimeData> data(session.View(d)->DragData(d->Child(IDC_FILES)));
    if (data == nullptr) {
      // The ASSERT macros return without a value and do not compile in a step that returns bool,
      // hence the failure and the return by hand.
      ADD_FAILURE() << "the drag carries nothing";
      return false;
    }
    for (const QUrl& url : data->urls()) paths.push_back(url.toLocalFile().toStdString());
    for (const std::string& p : paths) EXPECT_TRUE(testing_support::FileExists(p)) << p;
    if (paths.size() == 2) {
      EXPECT_EQ(testing_support::ReadFile(paths[0]), "hello\nworld\n");
      EXPECT_EQ(testing_support::ReadFile(paths[1]), std::string("\0\1\2", 3));
    }
    // The drag ends, as the list tells the program once Qt's drag returns.
    platform::EndDrag(d->Child(IDC_FILES));
    // The copies are gone although the data with their URLs is still alive: the end of the drag
    // removes them, not the data's destruction.
    for (const std::string& p : paths)
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(p).parent_path())) << p;
    // With "<root>" selected, the directory list's drag carries the whole archive, folders and all.
    std::unique_ptr<QMimeData> whole(session.View(d)->DragData(d->Child(IDC_DIRECTORIES)));
    // EndDrag is not called for this second drag. Its copy stays until the program ends, so the
    // checks after the run also cover a drag that was left open.
    EXPECT_NE(whole, nullptr);
    if (whole != nullptr) {
      for (const QUrl& url : whole->urls())
        tree.push_back(std::filesystem::path(url.toLocalFile().toStdString()).filename());
      EXPECT_EQ(
          testing_support::ReadFile(
              std::filesystem::path(whole->urls()[0].toLocalFile().toStdString()).parent_path() / "Docs" / "x.txt"),
          std::string(5, 'x'));
    }
    return false;
  });
  session.End();
  session.RunProgram(archive);
  // Stands before the first ASSERT, which could leave the test early and pass the variable on to
  // the next one.
  qunsetenv("TMP");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(std::filesystem::path(paths[0]).filename(), "a.txt");
  EXPECT_EQ(std::filesystem::path(paths[1]).filename(), "b.bin");
  // Three levels up from a file: the drag's own folder, the program's folder of drags, then TMP.
  EXPECT_EQ(std::filesystem::path(paths[0]).parent_path().parent_path().parent_path(), tmp.path());
  // rfind with position 0 gives 0 only if the name starts with this prefix; what follows it is
  // left open.
  EXPECT_EQ(
      std::filesystem::path(paths[0]).parent_path().parent_path().filename().string().rfind("parcelscope-drag-", 0),
      0u);
  // Only the top level has URLs. pics stands once for its three files, and x.txt travels inside
  // Docs.
  EXPECT_EQ(tree, (std::vector<std::string>{"Docs", "a.txt", "b.bin", "pics"}));
  // Gone with the program, folder and all.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(paths[0]).parent_path().parent_path()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
