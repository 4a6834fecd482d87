#include "startup.h"

#include <memory>

#include "main_form.h"
#include "vcl/forms.h"

void RunGuarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const vcl::Exception& exception) {
    vcl::Application->ShowException(exception);
  } catch (...) {
    // Only an Exception can be shown; anything else has no text to show.
    vcl::Application->ShowException(vcl::Exception());
  }
}

int RunUpdater(vcl::TBackend& backend, bool track) {
  // Becomes vcl::Application; freeing it frees the window.
  auto application = std::make_unique<vcl::TApplication>(backend);
  RunGuarded([track] {
    vcl::Application->Initialize();
    vcl::Application->MainFormOnTaskBar = true;
    vcl::TStyleManager::TrySetStyle(u"Light");
    vcl::Application->SetTitle(u"Zarviko Wireless Kart timing");
    vcl::Application->CreateForm(mainForm);
    if (track) {
      mainForm->Show();
      mainForm->ShowTrackForm();
    }
    vcl::Application->Run();
  });
  application.reset();
  mainForm = nullptr;
  return 0;
}
