#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, carved from disk images.

    carve.py records IMAGE OUTDIR     MFT records (+ cluster-size option byte)
    carve.py blocks IMAGE OUTDIR      INDX blocks of the directories
    carve.py runs IMAGE OUTDIR        data-run lists (+ option and size bytes)
    carve.py head IMAGE OUTDIR        the first 16 KiB, and heads with the
                                      partitions' first sectors moved close
    carve.py volume IMAGE OUT [MAX]   a volume from its boot sector on, its
                                      $LogFile zeroed and trailing zeros cut
    carve.py synthetic-heads OUTDIR   an extended chain and labels by hand
    carve.py records-file OUTDIR      scan records for the record target's volume
    carve.py damage IMAGE OUT KIND    a copy with the boot sector (boot) or
                                      record 0 (record0) broken
    carve.py loop IMAGE OUT           a copy where a folder's index names the
                                      folder itself in every entry
    carve.py pack IMAGE OUTDIR        IMAGE in the whole-volume target's
                                      input form (see pack_volume)

Every seed is named by the sha1 of its bytes, so running again adds nothing.
"""
import hashlib
import os
import struct
import sys

SECTOR = 512


def save(outdir, data):
    os.makedirs(outdir, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    path = os.path.join(outdir, name)
    if not os.path.exists(path):
        with open(path, 'wb') as f:
            f.write(data)


def read_at(f, offset, length):
    f.seek(offset)
    data = f.read(length)
    return data + b'\0' * (length - len(data))


def partition_starts(f):
    """Start sectors of the NTFS volumes: a bare volume, MBR or GUID entries."""
    first = read_at(f, 0, SECTOR)
    starts = []
    if first[3:11] == b'NTFS    ':
        starts.append(0)
    if first[510:512] == b'\x55\xaa':
        if first[450] == 0xEE:
            entries = read_at(f, 2 * SECTOR, 16384)
            for i in range(128):
                lba = struct.unpack_from('<Q', entries, i * 128 + 32)[0]
                if lba:
                    starts.append(lba)
        else:
            for i in range(4):
                lba = struct.unpack_from('<I', first, 446 + 16 * i + 8)[0]
                if lba:
                    starts.append(lba)
    volumes = []
    for start in starts:
        boot = read_at(f, start * SECTOR, SECTOR)
        if boot[3:11] != b'NTFS    ':
            continue
        spc = boot[13] if boot[13] <= 0x80 else 1 << (256 - boot[13])
        mft_cluster = struct.unpack_from('<q', boot, 48)[0]
        volumes.append((start, spc, start + spc * mft_cluster))
    return volumes


def fixed_up(record):
    r = bytearray(record)
    if r[:4] == b'FILE':
        r[510:512] = r[50:52]
        r[1022:1024] = r[52:54]
    return bytes(r)


def attributes(record):
    """(offset, type, non-resident) of each attribute of a fixed-up record."""
    at = struct.unpack_from('<H', record, 20)[0]
    out = []
    while at + 8 <= 1024 and len(out) < 64:
        kind, length = struct.unpack_from('<II', record, at)
        if kind == 0xFFFFFFFF or length < 16 or at + length > 1024:
            break
        out.append((at, kind, record[at + 8]))
        at += length
    return out


def decode_runs(data, at):
    """(start cluster or None, length) of each run from `at`."""
    runs, lcn = [], 0
    while at < len(data) and data[at]:
        lsize, osize = data[at] & 15, data[at] >> 4
        if lsize == 0 or lsize > 8 or osize > 8 or at + 1 + lsize + osize > len(data):
            break
        length = int.from_bytes(data[at + 1:at + 1 + lsize], 'little')
        if osize:
            lcn += int.from_bytes(data[at + 1 + lsize:at + 1 + lsize + osize], 'little', signed=True)
            runs.append((lcn, length))
        else:
            runs.append((None, length))
        at += 1 + lsize + osize
    return runs, at


def mft_records(f, volume, limit=4096):
    start, spc, mft = volume
    zero = fixed_up(read_at(f, mft * SECTOR, 1024))
    count = limit
    for at, kind, nonres in attributes(zero):
        if kind == 0x80 and nonres:
            count = min(limit, struct.unpack_from('<Q', zero, at + 48)[0] // 1024)
            break
    for n in range(count):
        raw = read_at(f, (mft + 2 * n) * SECTOR, 1024)
        if raw[:4] == b'FILE':
            yield n, raw


def spc_option(spc):
    return {8: 0, 1: 1, 2: 2, 128: 3}.get(spc, 0)


def carve_records(image, outdir):
    with open(image, 'rb') as f:
        for volume in partition_starts(f):
            kept, per_kind = 0, {}
            for n, raw in mft_records(f, volume):
                rec = fixed_up(raw)
                flags = struct.unpack_from('<H', rec, 22)[0]
                attrs = attributes(rec)
                names = b''.join(rec[a + 24 + 0x42:a + 24 + 0x46] for a, k, r in attrs if k == 0x30 and not r)
                kind = (flags, tuple((k, r) for _, k, r in attrs), names[:2] in (b'$\0', ), n < 16)
                if per_kind.get(kind, 0) >= 3 or kept >= 160:
                    continue
                per_kind[kind] = per_kind.get(kind, 0) + 1
                kept += 1
                save(outdir, raw + bytes([spc_option(volume[1])]))


def directory_blocks(f, volume):
    start, spc, _ = volume
    for n, raw in mft_records(f, volume):
        rec = fixed_up(raw)
        for at, kind, nonres in attributes(rec):
            if kind == 0xA0 and nonres:
                runs, _ = decode_runs(rec, at + struct.unpack_from('<H', rec, at + 32)[0])
                for lcn, length in runs[:4]:
                    if lcn is None:
                        continue
                    for b in range(min(length * spc // 8, 4)):
                        block = read_at(f, (start + lcn * spc + 8 * b) * SECTOR, 4096)
                        if block[:4] == b'INDX':
                            yield block


def carve_blocks(image, outdir):
    with open(image, 'rb') as f:
        for volume in partition_starts(f):
            for i, block in enumerate(directory_blocks(f, volume)):
                if i >= 24:
                    break
                save(outdir, block)


def carve_runs(image, outdir):
    with open(image, 'rb') as f:
        for volume in partition_starts(f):
            seen = 0
            for n, raw in mft_records(f, volume):
                rec = fixed_up(raw)
                for at, kind, nonres in attributes(rec):
                    if not nonres or seen >= 200:
                        continue
                    first = at + struct.unpack_from('<H', rec, at + 32)[0]
                    _, end = decode_runs(rec, first)
                    size = struct.unpack_from('<Q', rec, at + 48)[0] & 0xFFFFFFFFFFFF
                    options = spc_option(volume[1])
                    if rec[at + 12] & 1:
                        options |= 8
                    if rec[at + 12] & 0x80:
                        options |= 16
                    save(outdir, bytes([options]) + size.to_bytes(6, 'little') + rec[first:end + 1])
                    seen += 1


def carve_head(image, outdir):
    with open(image, 'rb') as f:
        head = read_at(f, 0, 16384)
        save(outdir, head)
        first = head[:SECTOR]
        if first[510:512] != b'\x55\xaa' or first[450] == 0xEE:
            return
        # Each primary entry moved to sector 8 of the head, with the first 24
        # sectors of its partition there (the fuzz target repeats the head).
        for i in range(4):
            entry = first[446 + 16 * i:462 + 16 * i]
            lba = struct.unpack_from('<I', entry, 8)[0]
            if not lba or entry[4] in (0x05, 0x0F):
                continue
            moved = bytearray(16384)
            moved[:446] = first[:446]
            moved[446:462] = entry[:8] + struct.pack('<I', 32 * 1000 + 8) + entry[12:16]
            moved[510:512] = b'\x55\xaa'
            moved[8 * SECTOR:32 * SECTOR] = read_at(f, lba * SECTOR, 24 * SECTOR)
            save(outdir, bytes(moved))


def mbr_entry(kind, start, count):
    return bytes([0, 0, 0, 0, kind, 0, 0, 0]) + struct.pack('<II', start, count)


def synthetic_heads(outdir):
    # An extended chain: EBRs at sectors 4 and 24 of the head, each with a
    # logical partition whose boot sector is a FAT16 one with a label.
    fat = bytearray(SECTOR)
    fat[0:3] = b'\xeb\x3c\x90'
    fat[3:11] = b'MSDOS5.0'
    struct.pack_into('<HBHBHHBH', fat, 11, 512, 4, 1, 2, 512, 20000, 0xF8, 20)
    fat[43:54] = b'SYNTH LABEL'
    fat[54:62] = b'FAT16   '
    fat[510:512] = b'\x55\xaa'
    head = bytearray(16384)
    head[446:462] = mbr_entry(0x05, 4, 100000)
    head[510:512] = b'\x55\xaa'
    ebr1 = bytearray(SECTOR)
    ebr1[446:462] = mbr_entry(0x06, 8, 20000)
    ebr1[462:478] = mbr_entry(0x05, 20, 30000)
    ebr1[510:512] = b'\x55\xaa'
    ebr2 = bytearray(SECTOR)
    ebr2[446:462] = mbr_entry(0x07, 4, 20000)
    ebr2[462:478] = mbr_entry(0x05, 0, 30000)   # back to the first: a loop
    ebr2[510:512] = b'\x55\xaa'
    head[4 * SECTOR:5 * SECTOR] = ebr1
    head[12 * SECTOR:13 * SECTOR] = fat
    head[24 * SECTOR:25 * SECTOR] = ebr2
    save(outdir, bytes(head))
    # A GUID disk: protective entry, entries from LBA 2.
    gpt = bytearray(16384)
    gpt[446:462] = mbr_entry(0xEE, 1, 0xFFFFFFFF)
    gpt[510:512] = b'\x55\xaa'
    for i, (first, last) in enumerate([(34, 2000), (2048, 22527), (22528, 43007), (40, 40)]):
        struct.pack_into('<QQ', gpt, 2 * SECTOR + i * 128 + 32, first, last)
    save(outdir, bytes(gpt))


def carve_volume(image, out, limit):
    """The first volume of IMAGE from its boot sector on, at most `limit`
    bytes, with its $LogFile zeroed and the zeros at its end cut."""
    with open(image, 'rb') as f:
        volumes = partition_starts(f)
        if not volumes:
            return
        start, spc, mft = volumes[0]
        data = bytearray(read_at(f, start * SECTOR, limit))
        # $LogFile (2) and $UpCase (10): large, and never read by the scan.
        for number in (2, 10):
            record = fixed_up(read_at(f, (mft + 2 * number) * SECTOR, 1024))
            for at, kind, nonres in attributes(record):
                if kind == 0x80 and nonres:
                    runs, _ = decode_runs(record, at + struct.unpack_from('<H', record, at + 32)[0])
                    for lcn, length in runs:
                        if lcn is None:
                            continue
                        a, b = lcn * spc * SECTOR, (lcn + length) * spc * SECTOR
                        data[a:b] = bytes(max(0, min(b, len(data)) - a))
        # The backup boot sector in the volume's last sector.
        total = struct.unpack_from('<Q', data, 40)[0]
        if SECTOR <= total * SECTOR < len(data):
            data[total * SECTOR:total * SECTOR + SECTOR] = bytes(SECTOR)
    end = len(data)
    while end > SECTOR and not any(data[end - SECTOR:end]):
        end -= SECTOR
    with open(out, 'wb') as f:
        f.write(data[:end])


def pack_volume(image, outdir):
    """The whole-volume target's input: the number of 4 KiB blocks of the
    image (16 bits), a bitmap of the blocks that are not all zeros, then those
    blocks in order (FuzzNtfsImage.cpp unpacks it). Mutations then land on
    what the volume holds rather than on its empty stretches."""
    data = open(image, 'rb').read()
    blocks = min((len(data) + 4095) // 4096, 0xFFFF)
    bitmap = bytearray((blocks + 7) // 8)
    body = bytearray()
    for i in range(blocks):
        block = data[i * 4096:(i + 1) * 4096]
        if any(block):
            bitmap[i // 8] |= 1 << (i % 8)
            body += block + bytes(4096 - len(block))
    save(outdir, struct.pack('<H', blocks) + bytes(bitmap) + bytes(body))


def stored(record):
    """A fixed-up record back in its stored form (check value at sector ends)."""
    r = bytearray(record)
    r[50:52], r[52:54] = r[510:512], r[1022:1024]
    r[510:512] = r[48:50]
    r[1022:1024] = r[48:50]
    return bytes(r)


def self_loop(image, out):
    data = bytearray(open(image, 'rb').read())
    spc = data[13]
    mft = struct.unpack_from('<q', data, 48)[0] * spc
    for n in range(16, 4096):
        at = (mft + 2 * n) * SECTOR
        if at + 1024 > len(data) or data[at:at + 4] != b'FILE':
            continue
        rec = bytearray(fixed_up(data[at:at + 1024]))
        if struct.unpack_from('<H', rec, 22)[0] != 3:
            continue
        for a, kind, nonres in attributes(rec):
            if kind != 0x90 or nonres:
                continue
            content = a + struct.unpack_from('<H', rec, a + 20)[0]
            header = content + 16
            entry = header + struct.unpack_from('<I', rec, header)[0]
            end = header + struct.unpack_from('<I', rec, header + 4)[0]
            entries = 0
            while entry + 16 <= end:
                length = struct.unpack_from('<H', rec, entry + 8)[0]
                if length == 0 or struct.unpack_from('<H', rec, entry + 12)[0] & 2:
                    break
                struct.pack_into('<I', rec, entry, n)
                struct.pack_into('<I', rec, entry + 16, n)
                entries += 1
                entry += length
            if entries >= 2:
                data[at:at + 1024] = stored(rec)
                with open(out, 'wb') as f:
                    f.write(data)
                return
    sys.exit('carve.py: no folder with two entries in its index root')


def damage(image, out, kind):
    data = bytearray(open(image, 'rb').read())
    if kind == 'boot':
        data[0:SECTOR] = bytes(SECTOR)
    elif kind == 'record0':
        spc = data[13]
        mft = struct.unpack_from('<q', data, 48)[0] * spc
        data[mft * SECTOR:mft * SECTOR + 4] = b'BAAD'
    with open(out, 'wb') as f:
        f.write(data)


def records_file(outdir):
    # The record target's volume: start 0, 4 KiB clusters, the $MFT at
    # sector 64 with 272 records (fuzz/entries/FakeVolume.cpp).
    def start(v):
        return v * 3 + 20230504

    def run(v, n):
        return '%d,%d' % (v * 5 + 19491001, n)

    def line(kind, runs, caption='Z:', disk=0, spc=8):
        return '%d|%s|NTFS|%d|64|%d|%s!%s|' % (disk, caption, start(0), spc, kind, '|'.join(runs))

    whole = [run(64, 272)]
    split = [run(64, 100), run(264, 172)]
    for text in [line('删', whole), line('格', whole), line('修', whole), line('寻', whole),
                 line('删', split) + '\n' + line('修', whole, 'Y:'),
                 line('删', [run(64, 3)]), line('删', whole, 'a|b'), line('删', whole, disk=3),
                 '\ufeff' + line('删', whole).replace('\n', '\r\n'),
                 line('删', whole) + '\r\n' + 'garbage!line|x\n' + line('格', split)]:
        save(outdir, (text + '\n').encode('utf-8'))


def main():
    command = sys.argv[1]
    if command == 'records':
        carve_records(sys.argv[2], sys.argv[3])
    elif command == 'blocks':
        carve_blocks(sys.argv[2], sys.argv[3])
    elif command == 'runs':
        carve_runs(sys.argv[2], sys.argv[3])
    elif command == 'head':
        carve_head(sys.argv[2], sys.argv[3])
    elif command == 'volume':
        carve_volume(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 2 << 20)
    elif command == 'synthetic-heads':
        synthetic_heads(sys.argv[2])
    elif command == 'records-file':
        records_file(sys.argv[2])
    elif command == 'loop':
        self_loop(sys.argv[2], sys.argv[3])
    elif command == 'pack':
        pack_volume(sys.argv[2], sys.argv[3])
    elif command == 'damage':
        damage(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit('carve.py: unknown command ' + command)


if __name__ == '__main__':
    main()
