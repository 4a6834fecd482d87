/*
 * Joins the address's numbers with dots, in decimal and in the order Numbers() yields them.
 */
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

std::string TIpv4Address::Text() const {
  std::string text;
  for (const std::uint8_t number : Numbers()) {
    if (!text.empty()) {
      text.push_back('.');
    }
    text.append(std::to_string(number));
  }
  return text;
}

}  // namespace zarvik
