// The list view and the memo as the system's common controls.
// The system headers below need <windows.h> first.
#include "native.h"

#include <commctrl.h>

#include <vector>

namespace vcl::win32 {
namespace {

// A report-style list view with a check box before each row. The system
// toggles the box itself; the change comes back as LVN_ITEMCHANGED.
class TListViewPeer : public TChildPeer {
 public:
  explicit TListViewPeer(TListView& list)
      : TChildPeer(list, WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                   WS_EX_CLIENTEDGE),
        FList(list) {
    SendMessageW(Window(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    Sync();
  }

  LRESULT Notify(NMHDR& header) override {
    if (header.code == LVN_ITEMCHANGED) {
      ItemChanged(reinterpret_cast<NMLISTVIEW&>(header));
      return 0;
    }
    if (header.code == NM_CUSTOMDRAW) {
      return CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    }
    return 0;
  }

 protected:
  void SyncContent() override {
    FSyncing = true;
    if (FShownColumns != FList.ColumnCount()) {
      MakeColumns();
    } else if (FColumnsDpi != Form().Dpi()) {
      ScaleColumns();
    }
    SyncRows();
    FSyncing = false;
  }

 private:
  void MakeColumns() {
    while (SendMessageW(Window(), LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    SendMessageW(Window(), LVM_DELETEALLITEMS, 0, 0);
    FShownRows.clear();
    for (int index = 0; index < FList.ColumnCount(); ++index) {
      std::wstring caption = Wide(FList.Column(index).Caption);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = caption.data();
      column.cx = Scale(FList.Column(index).Width, Form().Dpi());
      SendMessageW(Window(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&column));
    }
    FShownColumns = FList.ColumnCount();
    FColumnsDpi = Form().Dpi();
  }

  // The window moved to a monitor of another DPI: the columns keep their
  // designed widths there, as every other control does.
  void ScaleColumns() {
    for (int index = 0; index < FShownColumns; ++index) {
      SendMessageW(Window(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index),
                   Scale(FList.Column(index).Width, Form().Dpi()));
    }
    FColumnsDpi = Form().Dpi();
  }

  // Only the rows that changed are written, so a list of hundreds stays quick.
  void SyncRows() {
    while (static_cast<int>(FShownRows.size()) > FList.RowCount()) {
      SendMessageW(Window(), LVM_DELETEITEM, FShownRows.size() - 1, 0);
      FShownRows.pop_back();
    }
    for (int index = 0; index < FList.RowCount(); ++index) {
      const TListRow& row = FList.Row(index);
      if (index >= static_cast<int>(FShownRows.size())) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(Window(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        FShownRows.emplace_back();
        FShownRows.back().Texts.assign(static_cast<std::size_t>(FList.ColumnCount()), String());
      }
      TListRow& shown = FShownRows[static_cast<std::size_t>(index)];
      if (shown == row) {
        continue;
      }
      for (int column = 0; column < FList.ColumnCount(); ++column) {
        std::wstring text = column < static_cast<int>(row.Texts.size())
                                ? Wide(row.Texts[static_cast<std::size_t>(column)])
                                : std::wstring();
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        SendMessageW(Window(), LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item));
      }
      LVITEMW state{};
      state.stateMask = LVIS_STATEIMAGEMASK;
      state.state = INDEXTOSTATEIMAGEMASK(row.Checked ? 2 : 1);
      SendMessageW(Window(), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&state));
      if (shown.Greyed != row.Greyed) {
        SendMessageW(Window(), LVM_REDRAWITEMS, static_cast<WPARAM>(index), index);
      }
      shown = row;
    }
  }

  void ItemChanged(const NMLISTVIEW& change) {
    if (FSyncing || (change.uChanged & LVIF_STATE) == 0 || change.iItem < 0 ||
        change.iItem >= FList.RowCount() ||
        ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) == 0) {
      return;
    }
    const bool checked = ((change.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
    if (checked != FList.Row(change.iItem).Checked) {
      RunEvent([&] { FList.UserCheck(change.iItem, checked); });
    }
  }

  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) {
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
      return CDRF_NOTIFYITEMDRAW;
    }
    if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      const auto index = static_cast<int>(draw.nmcd.dwItemSpec);
      if (index >= 0 && index < FList.RowCount() && FList.Row(index).Greyed) {
        draw.clrText = GetSysColor(COLOR_GRAYTEXT);
      }
    }
    return CDRF_DODEFAULT;
  }

  TListView& FList;
  int FShownColumns = -1;
  UINT FColumnsDpi = kDesignDpi;
  std::vector<TListRow> FShownRows;
  bool FSyncing = false;
};

class TMemoPeer : public TChildPeer {
 public:
  explicit TMemoPeer(TMemo& memo)
      : TChildPeer(
            memo, L"EDIT",
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
            WS_EX_CLIENTEDGE),
        FMemo(memo) {
    Sync();
  }

 protected:
  void SyncContent() override {
    if (WindowText(Window()) != FMemo.Text()) {
      SetTextQuietly(FMemo.Text());
    }
  }

 private:
  TMemo& FMemo;
};

}  // namespace

std::unique_ptr<TControlPeer> TWin32Backend::CreateListViewPeer(TListView& listView) {
  return std::make_unique<TListViewPeer>(listView);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateMemoPeer(TMemo& memo) {
  return std::make_unique<TMemoPeer>(memo);
}

}  // namespace vcl::win32
