// The capture system on ALSA.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/files.h"
#include "loader_xwin/audio_inputs.h"

namespace {

// ALSA prints its errors to stderr unless told otherwise; a missing card is no error here.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Called by both alsaCaptureSystem and openAlsaCaptureDevice, so the handler is in place before
// their first ALSA call whichever runs first; call_once makes later calls do nothing.
void silenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsaError); });
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
struct CtlCloser {
  void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;
using Ctl = std::unique_ptr<snd_ctl_t, CtlCloser>;

HwParams newHwParams() {
  snd_pcm_hw_params_t* params = nullptr;
  if (snd_pcm_hw_params_malloc(&params) < 0) return nullptr;
  return HwParams(params);
}

// Answers from the set of configurations read when the device was opened. any_ is never narrowed:
// accepts works on a copy, so one question does not affect the next one or maxChannels.
class AlsaCaptureDevice : public CaptureDevice {
 public:
  AlsaCaptureDevice(Pcm pcm, HwParams any) : pcm_(std::move(pcm)), any_(std::move(any)) {}

  bool accepts(unsigned rate, unsigned channels, unsigned bits) override {
    const HwParams trial = newHwParams();
    if (!trial) return false;
    snd_pcm_hw_params_copy(trial.get(), any_.get());
    const snd_pcm_format_t format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Format and channel count narrow the trial before the rate is tested, so a yes means that the
    // three work together, not each alone. Direction 0 asks for exactly this rate, not a near one.
    return snd_pcm_hw_params_set_format(pcm_.get(), trial.get(), format) == 0 &&
           snd_pcm_hw_params_set_channels(pcm_.get(), trial.get(), channels) == 0 &&
           snd_pcm_hw_params_test_rate(pcm_.get(), trial.get(), rate, 0) == 0;
  }

  unsigned maxChannels() override {
    unsigned channels = 0;
    return snd_pcm_hw_params_get_channels_max(any_.get(), &channels) == 0 ? channels : 0;
  }

 private:
  Pcm pcm_;
  HwParams any_;  // everything the device offers
};

class AlsaCaptureSystem : public CaptureSystem {
 public:
  // Devices are listed once, here, so an index into deviceNames keeps meaning the same device for
  // open; one plugged in later does not appear.
  AlsaCaptureSystem() { list(); }
  // The configuration ALSA loaded for the opens stays cached until told otherwise; nothing else in
  // the program uses ALSA, and the devices opened here are closed by now.
  ~AlsaCaptureSystem() override { snd_config_update_free_global(); }

  std::vector<std::string> deviceNames() override {
    std::vector<std::string> names;
    for (const Device& device : devices_) names.push_back(device.name);
    return names;
  }

  std::unique_ptr<CaptureDevice> open(std::size_t index) override {
    return index < devices_.size() ? openAlsaCaptureDevice(devices_[index].pcm) : nullptr;
  }

  unsigned driverVersion() override {
    // One line; procfs gives no size to read by.
    FILE* file = open_file("/proc/asound/version", "rb");
    if (file == nullptr) return 0;
    // fgets reads at most 255 characters and leaves room for the terminating zero; an empty file
    // gives version 0.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read ? alsaDriverVersion(line) : 0;
  }

 private:
  struct Device {
    std::string pcm;
    std::string name;
  };

  void list() {
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return;
    // ALSA starts an enumeration from -1 and sets the number back to -1 after the last card; the
    // device loop below works alike.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
      const std::string ctlName = "hw:" + std::to_string(card);
      snd_ctl_t* opened = nullptr;
      // A card whose control interface does not open is passed over, and the rest are still
      // listed.
      if (snd_ctl_open(&opened, ctlName.c_str(), 0) < 0) continue;
      const Ctl ctl(opened);
      char* cardName = nullptr;
      // Copied into a string before the allocated name is freed; a card without a name goes by its
      // "hw:0" form.
      const std::string cardText = snd_card_get_name(card, &cardName) == 0 && cardName ? cardName : ctlName;
      std::free(cardName);
      for (int device = -1; snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0;) {
        snd_pcm_info_set_device(info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
        if (snd_ctl_pcm_info(ctl.get(), info) < 0) continue;  // no capture on this device
        // For card 1, device 0 the PCM name is "hw:1,0", which open later passes to ALSA
        // unchanged.
        devices_.push_back({ctlName + "," + std::to_string(device), cardText + ": " + snd_pcm_info_get_name(info)});
      }
    }
    snd_pcm_info_free(info);
  }

  std::vector<Device> devices_;
};

}  // namespace

std::unique_ptr<CaptureSystem> alsaCaptureSystem() {
  silenceAlsa();
  return std::make_unique<AlsaCaptureSystem>();
}

std::unique_ptr<CaptureDevice> openAlsaCaptureDevice(const std::string& pcmName) {
  silenceAlsa();
  snd_pcm_t* opened = nullptr;
  if (snd_pcm_open(&opened, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
  // Owned from here on, so the handle is closed when the parameter step below fails.
  Pcm pcm(opened);
  HwParams any = newHwParams();
  if (!any || snd_pcm_hw_params_any(pcm.get(), any.get()) < 0) return nullptr;
  return std::make_unique<AlsaCaptureDevice>(std::move(pcm), std::move(any));
}

unsigned alsaDriverVersion(const std::string& versionText) {
  const std::size_t at = versionText.find("Version ");
  if (at == std::string::npos) return 0;
  const char* text = versionText.c_str() + at + 8;
  while (*text != '\0' && (*text < '0' || *text > '9') && *text != ' ') ++text;
  unsigned major = 0;
  unsigned minor = 0;
  // For "Version k6.1.0-18" the text starts at the 6 and gives 6 << 8 | 1 = 0x0601. Each part has
  // one byte, so a number above 255 yields 0 instead of a value that no longer splits into two
  // bytes.
  if (std::sscanf(text, "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255) return 0;
  return major << 8 | minor;
}
