// The GTK widgets behind the class library's controls.
#pragma once

#include <gtk/gtk.h>

#include "backend.h"

namespace vcl::gtk {

// One widget for one control. The peer holds its own reference to it.
class TWidgetPeer : public TControlPeer {
 public:
  TWidgetPeer(TControl& control, GtkWidget* widget);
  ~TWidgetPeer() override;
  TWidgetPeer(const TWidgetPeer&) = delete;
  TWidgetPeer& operator=(const TWidgetPeer&) = delete;

  GtkWidget* Widget() const { return FWidget; }
  TControl& Control() const { return FControl; }

 protected:
  // Place, size, enabled and visible state.
  void SyncPlacement();
  // Set while the peer writes the control's state into its widget, so the
  // widget's change signals do not travel back to the control.
  bool FSyncing = false;

 private:
  TControl& FControl;
  GtkWidget* FWidget;
  int FShownTabOrder = -1;
};

class TFormPeer : public TWidgetPeer {
 public:
  explicit TFormPeer(TForm& form);
  ~TFormPeer() override;
  void Sync() override;

  TForm& Form() const { return FForm; }
  GtkWidget* ClientArea() const { return FClientArea; }
  // Puts a control's widget on the client area at the control's place.
  void Adopt(TWidgetPeer& peer);
  // Tab moves through the controls by their TabOrder.
  void SyncFocusChain();

 private:
  TForm& FForm;
  GtkWidget* FClientArea;
};

std::unique_ptr<TControlPeer> NewControlPeer(TControl& control);

// Every form peer alive; main thread only.
const std::vector<TFormPeer*>& FormPeers();

}  // namespace vcl::gtk
