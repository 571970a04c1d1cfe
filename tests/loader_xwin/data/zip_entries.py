#!/usr/bin/env python3
"""Lists a zip archive's entries as a reader sees them, one line each:
<name>\t<utf8 flag 0|1>\t<size>\t<external attributes, hex>\t<data matches its CRC: ok|bad>\t<date y-m-d-h-m-s>
The names are printed as UTF-8."""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        try:
            archive.read(info)
            good = "ok"
        except Exception:
            good = "bad"
        flag = 1 if info.flag_bits & 0x800 else 0
        date = "-".join(str(part) for part in info.date_time)
        sys.stdout.buffer.write(("%s\t%d\t%d\t%x\t%s\t%s\n" % (info.filename, flag, info.file_size,
                                                             info.external_attr, good, date)).encode("utf-8"))
