// Several observers of one update: each is told every change, in the order given.
#pragma once

#include <initializer_list>
#include <vector>

#include "zarvik/update/device_update.h"

namespace zarvik::update {

// Passes each call straight on to the observers behind it, so a batch that takes one observer can
// serve a front end and the history writer together. An event added to TUpdateObserver needs its
// own forward here, or the listed observers miss it.
class TObserverList : public TUpdateObserver {
 public:
  // Copies the pointers, not the observers: none may be null, and one given twice is told twice.
  TObserverList(std::initializer_list<TUpdateObserver*> observers) : FObservers(observers) {}

  void StepChanged(const TDeviceUpdate& device) override {
    for (TUpdateObserver* observer : FObservers) {
      observer->StepChanged(device);
    }
  }
  void BytesWritten(const TDeviceUpdate& device) override {
    for (TUpdateObserver* observer : FObservers) {
      observer->BytesWritten(device);
    }
  }
  void ProgressChanged(const TDeviceUpdate& device, int position) override {
    for (TUpdateObserver* observer : FObservers) {
      observer->ProgressChanged(device, position);
    }
  }
  void LinkAlive(const TDeviceUpdate& device) override {
    for (TUpdateObserver* observer : FObservers) {
      observer->LinkAlive(device);
    }
  }
  void OtherScoreboardRestarting(const TEndpoint& scoreboard) override {
    for (TUpdateObserver* observer : FObservers) {
      observer->OtherScoreboardRestarting(scoreboard);
    }
  }

 private:
  // Not owned: each observer must outlive the last call made through this list.
  std::vector<TUpdateObserver*> FObservers;
};

}  // namespace zarvik::update
