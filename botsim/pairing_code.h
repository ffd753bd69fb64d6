#pragma once
// Pairing texts shaped like WhatsApp Web's: "2@", a reference, then three keys, separated by
// commas, all base64. About 240 characters, so the panel draws a QR symbol of the real size.

#include <random>
#include <string>

namespace quillon::botsim {

std::string makePairingCode(std::mt19937_64& random);

} // namespace quillon::botsim
