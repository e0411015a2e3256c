// A Qt item model over a list box of the stand-in. It reads the items where they are, so a list of
// a hundred thousand names costs nothing until its rows are drawn, and it only learns of changes
// when the front end refreshes it: in between, the view keeps the row count it was told.
#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QListView;

struct Window;

namespace frontends::qt {

class ListBoxItemModel : public QAbstractListModel {
 public:
  ListBoxItemModel(Window* list, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Takes in the list's items if they changed since the last time; true when they did.
  bool Refresh();
  // Where an item's tooltip comes from; when it gives nothing, the tooltip is the item's text.
  void SetTipSource(std::function<std::string(int row)> tips) { tips_ = std::move(tips); }

 private:
  Window* list_;
  int rows_ = 0;
  std::uint64_t generation_ = 0;
  bool known_ = false;
  std::function<std::string(int row)> tips_;
};

// The list's selected rows in order, as the view has them.
std::vector<int> SelectedRows(const QListView& view);

}  // namespace frontends::qt
