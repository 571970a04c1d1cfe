/*
 * Questions a capture system and condenses the answers into one optional record per device.
 * readAudioInputs takes the names, opens each device by its position among them, and has
 * waveFormatBits turn the device's yes or no answers into a mask.
 */
#include "loader_xwin/audio_inputs.h"

namespace {

constexpr unsigned kRates[] = {11025, 22050, 44100, 48000, 96000};

}  // namespace

std::uint32_t waveFormatBits(CaptureDevice& device) {
  std::uint32_t bits = 0;
  std::uint32_t bit = 1;
  for (const unsigned rate : kRates) {
    for (const unsigned sampleBits : {8u, 16u}) {
      for (const unsigned channels : {1u, 2u}) {
        if (device.accepts(rate, channels, sampleBits)) bits |= bit;
        // Shifts for refused combinations too, so a bit's place depends on loop order alone: 44100
        // Hz, 16 bits, mono is the eleventh step, 0x400.
        bit <<= 1;
      }
    }
  }
  return bits;
}

std::vector<std::optional<AudioInputFacts>> readAudioInputs(CaptureSystem& system) {
  std::vector<std::optional<AudioInputFacts>> inputs;
  const std::vector<std::string> names = system.deviceNames();
  // One driver answers for every device.
  const unsigned driverVersion = names.empty() ? 0u : system.driverVersion();
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::unique_ptr<CaptureDevice> device = system.open(index);
    if (!device) {
      // An empty entry keeps later devices at their own index.
      inputs.emplace_back();
      continue;
    }
    AudioInputFacts facts;
    facts.name = names[index];
    facts.driverVersion = driverVersion;
    facts.formats = waveFormatBits(*device);
    facts.channels = device->maxChannels();
    inputs.emplace_back(std::move(facts));
  }
  return inputs;
}
