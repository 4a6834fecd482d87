// Stand-ins until the update procedure lands, so the window links.
#include "MainForm.h"

void TmainForm::sbSelectFileClick(vcl::TObject*) {}
void TmainForm::sSpeedButton1MouseMove(vcl::TObject*, vcl::TShiftState, int, int) {}
void TmainForm::sSpeedButton1Click(vcl::TObject*) {}
void TmainForm::sbEraseClick(vcl::TObject*) {}
void TmainForm::sbWriteMemClick(vcl::TObject*) {}
void TmainForm::HandleErasedReport(std::uint32_t) {}
void TmainForm::HandleBlockResultReport(std::uint16_t, std::uint32_t) {}
