/*
 * Serves a list box's items to a Qt view: text is read live from the list, while the row count is
 * a snapshot that only Refresh renews. Between refreshes the two can disagree, so data must cope
 * with rows that are gone.
 */
#include "frontends/qt/list_model.h"

#include <QItemSelection>
#include <QListView>

#include <algorithm>

#include "frontends/qt/text_codec.h"
#include "platform/window.h"

namespace frontends::qt {

ListBoxItemModel::ListBoxItemModel(Window* list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

int ListBoxItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant ListBoxItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const std::string* text = list_->list->Text(index.row());
  if (text == nullptr) return {};
  if (role == Qt::ToolTipRole && tips_) {
    const std::string tip = tips_(index.row());
    if (!tip.empty()) return DecodeText(tip);
  }
  return DecodeText(*text);
}

Qt::ItemFlags ListBoxItemModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every item may start a drag; whether one carries anything is the program's to say.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool ListBoxItemModel::Refresh() {
  const platform::ListBoxModel& model = *list_->list;
  // Without known_, a list whose generation is still 0 would match the initial value and its rows
  // would not be loaded.
  if (known_ && model.Generation() == generation_) return false;
  // A reset makes attached views drop their selection and current row.
  beginResetModel();
  rows_ = model.Count();
  generation_ = model.Generation();
  known_ = true;
  endResetModel();
  return true;
}

std::vector<int> SelectedRows(const QListView& view) {
  std::vector<int> rows;
  if (view.selectionModel() == nullptr) return rows;
  for (const QItemSelectionRange& range : view.selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  // Ranges need not come in row order: 5-6 followed by 1-2 gives 5, 6, 1, 2. Sorting also brings
  // duplicates together, which unique needs.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace frontends::qt
