// An open file descriptor, closed by the platform's call `Close` when it goes
// out of scope.
#pragma once

namespace zarvik::update {

template <int (*Close)(int)>
class TDescriptor {
 public:
  explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
  ~TDescriptor() { Close(FDescriptor); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FDescriptor; }

 private:
  int FDescriptor;
};

}  // namespace zarvik::update
