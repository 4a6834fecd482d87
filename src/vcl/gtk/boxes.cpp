// Message boxes. The main thread's box is modal and runs its own loop; a
// worker's box is shown by the main thread without blocking it, and only the
// worker waits for the answer.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "native.h"

namespace vcl::gtk {
namespace {

bool AsksYesOrNo(unsigned flags) {
  return (flags & mbYesNo) == mbYesNo;
}

GtkWidget* NewMessageDialog(HWND owner, const String& text, const String& caption, unsigned flags) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  if ((flags & mbIconError) == mbIconError) {
    type = GTK_MESSAGE_ERROR;
  } else if ((flags & mbIconInformation) == mbIconInformation) {
    type = GTK_MESSAGE_INFO;
  } else if ((flags & mbIconQuestion) == mbIconQuestion) {
    type = GTK_MESSAGE_QUESTION;
  }
  // Not destroyed with its owner: the box's own code ends it, so a worker
  // waiting for it is always answered.
  GtkWidget* dialog = gtk_message_dialog_new(
      WindowOf(owner), GtkDialogFlags(0), type,
      AsksYesOrNo(flags) ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", DisplayText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
  return dialog;
}

// A box of a worker thread, shared by the worker that waits for it and the
// main thread that shows it.
struct TWorkerBox {
  HWND Owner;
  String Text;
  String Caption;
  unsigned Flags;
  GtkWidget* Dialog = nullptr;  // main thread only
  std::mutex Lock;
  std::condition_variable Answered;
  bool Done = false;
  int Result = idCancel;
};

std::mutex gWorkerBoxesLock;
std::vector<std::shared_ptr<TWorkerBox>> gWorkerBoxes;
bool gWorkerBoxesEnded = true;

void Answer(TWorkerBox& box, int result) {
  if (box.Dialog != nullptr) {
    g_signal_handlers_disconnect_matched(box.Dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &box);
    gtk_widget_destroy(box.Dialog);
    box.Dialog = nullptr;
  }
  std::lock_guard<std::mutex> guard(box.Lock);
  if (!box.Done) {
    box.Done = true;
    box.Result = result;
    box.Answered.notify_all();
  }
}

// A box with only an OK button answers idOk however it is closed; a question
// closed without an answer is answered no.
int ResultOf(unsigned flags, gint response) {
  if (!AsksYesOrNo(flags)) {
    return idOk;
  }
  return response == GTK_RESPONSE_YES ? idYes : idNo;
}

void OnWorkerBoxResponse(GtkDialog*, gint response, gpointer data) {
  auto& box = *static_cast<TWorkerBox*>(data);
  Answer(box, ResultOf(box.Flags, response));
}

gboolean ShowWorkerBox(gpointer data) {
  // The worker queued the box under this lock; taking it here also hands the
  // box over in a way the thread sanitizer sees (GLib's own locks it does not).
  std::shared_ptr<TWorkerBox> shared;
  {
    std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
    shared = *static_cast<std::shared_ptr<TWorkerBox>*>(data);
  }
  TWorkerBox& box = *shared;
  {
    std::lock_guard<std::mutex> guard(box.Lock);
    if (box.Done) {
      return G_SOURCE_REMOVE;
    }
  }
  box.Dialog = NewMessageDialog(box.Owner, box.Text, box.Caption, box.Flags);
  g_signal_connect(box.Dialog, "response", G_CALLBACK(OnWorkerBoxResponse), &box);
  gtk_widget_show(box.Dialog);
  return G_SOURCE_REMOVE;
}

void ReleaseWorkerBox(gpointer data) {
  std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
  delete static_cast<std::shared_ptr<TWorkerBox>*>(data);
}

int ShowFromWorker(HWND owner, const String& text, const String& caption, unsigned flags) {
  auto box = std::make_shared<TWorkerBox>();
  box->Owner = owner;
  box->Text = text;
  box->Caption = caption;
  box->Flags = flags;
  {
    // Queued under the lock, so EndWorkerMessageBoxes either sees this box or
    // has already refused it.
    std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
    if (gWorkerBoxesEnded) {
      return idCancel;
    }
    gWorkerBoxes.push_back(box);
    g_idle_add_full(G_PRIORITY_DEFAULT, ShowWorkerBox, new std::shared_ptr<TWorkerBox>(box),
                    ReleaseWorkerBox);
  }
  int result = idCancel;
  {
    std::unique_lock<std::mutex> wait(box->Lock);
    box->Answered.wait(wait, [&] { return box->Done; });
    result = box->Result;
  }
  std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
  std::erase(gWorkerBoxes, box);
  return result;
}

int ShowModal(HWND owner, const String& text, const String& caption, unsigned flags) {
  GtkWidget* dialog = NewMessageDialog(owner, text, caption, flags);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  struct TAnswer {
    unsigned Flags;
    int Result = idCancel;
  } answer{flags};
  auto onResponse = +[](GtkDialog*, gint response, gpointer data) {
    auto& given = *static_cast<TAnswer*>(data);
    given.Result = ResultOf(given.Flags, response);
  };
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &answer);
  gtk_widget_show(dialog);
  // Closing the main window while the box is up ends the box too (idCancel),
  // so the program can end.
  RunModalLoop([&] { return answer.Result != idCancel; });
  g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       &answer);
  gtk_widget_destroy(dialog);
  return answer.Result;
}

}  // namespace

void AllowWorkerMessageBoxes() {
  std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
  gWorkerBoxesEnded = false;
}

void EndWorkerMessageBoxes() {
  std::vector<std::shared_ptr<TWorkerBox>> open;
  {
    std::lock_guard<std::mutex> guard(gWorkerBoxesLock);
    gWorkerBoxesEnded = true;
    open = gWorkerBoxes;
  }
  for (const auto& box : open) {
    Answer(*box, idCancel);
  }
}

int TGtkBackend::ShowMessageBox(HWND owner, const String& text, const String& caption,
                                unsigned flags) {
  if (!Running()) {
    // No window system: the text still reaches the operator.
    std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
    return idCancel;
  }
  if (core::IsMainThread()) {
    return ShowModal(owner, text, caption, flags);
  }
  return ShowFromWorker(owner, text, caption, flags);
}

}  // namespace vcl::gtk
