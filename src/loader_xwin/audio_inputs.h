// The audio input devices of the system-information text: for each capture device its name, its
// driver's version, the wave formats it records and its highest channel count. The questions go to
// a capture system (ALSA on this machine, a fake in tests), so the mapping from what a device
// accepts to the format bits is checked without sound hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AudioInputFacts {
  std::string name;
  unsigned driverVersion = 0;  // major version in the high byte, minor in the low byte
  std::uint32_t formats = 0;   // waveFormatBits
  unsigned channels = 0;       // the highest channel count it records
};

// One capture device, open for questions.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Whether it records `rate` Hz with `channels` channels of `bits` bits (8: unsigned, 16: signed
  // little-endian) together.
  virtual bool accepts(unsigned rate, unsigned channels, unsigned bits) = 0;
  virtual unsigned maxChannels() = 0;
};

// The capture devices of a machine, by index.
class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;
  virtual std::vector<std::string> deviceNames() = 0;
  // Null when the device's capabilities cannot be read (gone, busy, refused).
  virtual std::unique_ptr<CaptureDevice> open(std::size_t index) = 0;
  virtual unsigned driverVersion() = 0;
};

// The wave-format bits: 11.025, 22.05, 44.1, 48 and 96 kHz take four bits each from bit 0 up, in
// the order mono 8 bits, stereo 8 bits, mono 16 bits, stereo 16 bits (0x1 is 11.025 kHz mono
// 8 bits, 0x80000 96 kHz stereo 16 bits). A bit is set when the device records that combination.
std::uint32_t waveFormatBits(CaptureDevice& device);

// Every capture device of the system, index 0 first; empty where its capabilities cannot be read.
std::vector<std::optional<AudioInputFacts>> readAudioInputs(CaptureSystem& system);

// ALSA (audio_inputs_alsa.cpp): the hardware capture devices of every card ("hw:C,D", named
// "<card name>: <device name>"), card by card and device by device; the driver version from
// /proc/asound/version. ALSA's own error printing is switched off for the whole process. The
// devices it opens go before it does: it frees ALSA's cached configuration when it goes.
std::unique_ptr<CaptureSystem> alsaCaptureSystem();
// One ALSA PCM opened for capture by its name, without waiting for a busy device; null when it
// cannot be opened.
std::unique_ptr<CaptureDevice> openAlsaCaptureDevice(const std::string& pcmName);
// The version of /proc/asound/version's text ("... Driver Version k6.1.0-18-amd64."), major in the
// high byte; 0 when it names none.
unsigned alsaDriverVersion(const std::string& versionText);
