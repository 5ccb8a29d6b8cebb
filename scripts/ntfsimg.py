#!/usr/bin/env python3
"""Small NTFS image helper for the demo and test image scripts.

Everything a real tool cannot do for us: writing recycle-bin information
files, inspecting MFT records and their data runs, wiping records, moving
the $MFT to another cluster and zeroing a boot sector (the damaged-volume
fixtures), a manifest of what a mounted volume holds, and a tiny PNG.
Standard library only.

Offsets on the command line are byte offsets of the volume inside the image
(the partition start times 512).
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

SECTOR = 512
RECORD = 1024


# ---------------------------------------------------------------- volume ---

class Volume:
    """An NTFS volume inside an image file, opened for reading or writing."""

    def __init__(self, path, offset, writable=False, boot=None):
        self.path = path
        self.offset = offset
        self.f = open(path, 'r+b' if writable else 'rb')
        bs = boot if boot is not None else self.read(0, SECTOR)
        if bs[3:11] != b'NTFS    ':
            raise SystemExit('%s: no NTFS boot sector at byte %d' % (path, offset))
        self.boot = bytearray(bs)
        self.bytes_per_sector = struct.unpack_from('<H', bs, 11)[0]
        self.sectors_per_cluster = bs[13]
        self.cluster = self.bytes_per_sector * self.sectors_per_cluster
        self.total_sectors = struct.unpack_from('<Q', bs, 0x28)[0]
        self.mft_lcn = struct.unpack_from('<Q', bs, 0x30)[0]
        self.mirr_lcn = struct.unpack_from('<Q', bs, 0x38)[0]
        self._mft_runs = None

    def read(self, pos, size):
        self.f.seek(self.offset + pos)
        data = self.f.read(size)
        return data + bytes(size - len(data))

    def write(self, pos, data):
        self.f.seek(self.offset + pos)
        self.f.write(data)

    def close(self):
        self.f.close()

    # The $MFT's own runs, from record 0 at the boot sector's cluster.
    def mft_runs(self):
        if self._mft_runs is None:
            rec = read_record_at(self, self.mft_lcn * self.cluster)
            data = find_attr(rec, 0x80)
            if data is None or not data['nonresident']:
                raise SystemExit('record 0 has no non-resident $DATA')
            self._mft_runs = data['runs']
        return self._mft_runs

    def record_pos(self, number):
        """Byte position (volume-relative) of MFT record `number`."""
        vcn_bytes = number * RECORD
        for lcn, length, vcn in runs_with_vcn(self.mft_runs()):
            start = vcn * self.cluster
            end = start + length * self.cluster
            if start <= vcn_bytes < end:
                if lcn is None:
                    return None
                return lcn * self.cluster + (vcn_bytes - start)
        return None

    def mft_record_count(self):
        return sum(length for _, length in self.mft_runs()) * self.cluster // RECORD

    def read_record(self, number):
        pos = self.record_pos(number)
        if pos is None:
            return None
        return read_record_at(self, pos)


def runs_with_vcn(runs):
    vcn = 0
    for lcn, length in runs:
        yield lcn, length, vcn
        vcn += length


# ---------------------------------------------------------------- records ---

def unfix(raw):
    """Undo the update sequence: put the saved sector ends back."""
    rec = bytearray(raw)
    if rec[:4] not in (b'FILE', b'INDX'):
        return rec, False
    usa_ofs, usa_count = struct.unpack_from('<HH', rec, 4)
    if usa_ofs + 2 * usa_count > len(rec) or usa_count < 1:
        return rec, False
    usn = rec[usa_ofs:usa_ofs + 2]
    ok = True
    for i in range(1, usa_count):
        end = i * SECTOR - 2
        if end + 2 > len(rec):
            break
        if rec[end:end + 2] != usn:
            ok = False
        rec[end:end + 2] = rec[usa_ofs + 2 * i:usa_ofs + 2 * i + 2]
    return rec, ok


def refix(rec):
    """Apply the update sequence before writing a record back."""
    rec = bytearray(rec)
    usa_ofs, usa_count = struct.unpack_from('<HH', rec, 4)
    usn = rec[usa_ofs:usa_ofs + 2]
    for i in range(1, usa_count):
        end = i * SECTOR - 2
        rec[usa_ofs + 2 * i:usa_ofs + 2 * i + 2] = rec[end:end + 2]
        rec[end:end + 2] = usn
    return bytes(rec)


def read_record_at(vol, pos):
    raw = vol.read(pos, RECORD)
    rec, _ = unfix(raw)
    return rec


def decode_runs(buf, pos, end):
    """Data runs from buf[pos:end]: list of (lcn or None for sparse, length)."""
    runs = []
    lcn = 0
    while pos < end and buf[pos] != 0:
        header = buf[pos]
        len_size = header & 0x0F
        ofs_size = header >> 4
        pos += 1
        if len_size == 0 or pos + len_size + ofs_size > end:
            break
        length = int.from_bytes(buf[pos:pos + len_size], 'little', signed=False)
        pos += len_size
        if ofs_size == 0:
            runs.append((None, length))
            continue
        delta = int.from_bytes(buf[pos:pos + ofs_size], 'little', signed=True)
        pos += ofs_size
        lcn += delta
        runs.append((lcn, length))
    return runs


def encode_run(length, delta):
    def size_of(v, signed):
        n = 1
        while True:
            try:
                v.to_bytes(n, 'little', signed=signed)
                return n
            except OverflowError:
                n += 1
    ls = size_of(length, False)
    os_ = size_of(delta, True)
    return bytes([ls | (os_ << 4)]) + length.to_bytes(ls, 'little') + delta.to_bytes(os_, 'little', signed=True)


def attributes(rec):
    """Attributes of an unfixed record, as dicts."""
    out = []
    if rec[:4] != b'FILE':
        return out
    pos = struct.unpack_from('<H', rec, 20)[0]
    while pos + 16 <= len(rec):
        atype, alen = struct.unpack_from('<II', rec, pos)
        if atype == 0xFFFFFFFF or alen == 0 or pos + alen > len(rec):
            break
        nonres = rec[pos + 8]
        name_len = rec[pos + 9]
        name_ofs = struct.unpack_from('<H', rec, pos + 10)[0]
        name = rec[pos + name_ofs:pos + name_ofs + 2 * name_len].decode('utf-16-le', 'replace')
        a = {'type': atype, 'pos': pos, 'len': alen, 'nonresident': bool(nonres), 'name': name}
        if nonres:
            runs_ofs = struct.unpack_from('<H', rec, pos + 32)[0]
            a['start_vcn'] = struct.unpack_from('<Q', rec, pos + 16)[0]
            a['runs_pos'] = pos + runs_ofs
            a['runs'] = decode_runs(rec, pos + runs_ofs, pos + alen)
            a['size'] = struct.unpack_from('<Q', rec, pos + 48)[0]
        else:
            clen, cofs = struct.unpack_from('<IH', rec, pos + 16)
            a['content'] = bytes(rec[pos + cofs:pos + cofs + clen])
            a['size'] = clen
        out.append(a)
        pos += alen
    return out


def find_attr(rec, atype):
    for a in attributes(rec):
        if a['type'] == atype:
            return a
    return None


def record_flags(rec):
    return struct.unpack_from('<H', rec, 22)[0]


def file_name(a):
    c = a['content']
    parent = int.from_bytes(c[0:6], 'little')
    n = c[0x40]
    return parent, c[0x41], c[0x42:0x42 + 2 * n].decode('utf-16-le', 'replace')


# --------------------------------------------------------------- commands ---

def cmd_show(args):
    """Print the attributes and data runs of records (for people and scripts)."""
    vol = Volume(args.image, args.offset)
    print('cluster %d, $MFT at cluster %d, mirror at %d, %d records' %
          (vol.cluster, vol.mft_lcn, vol.mirr_lcn, vol.mft_record_count()))
    for n in args.records:
        rec = vol.read_record(n)
        if rec is None:
            print('record %d: outside the $MFT' % n)
            continue
        base = int.from_bytes(rec[32:38], 'little')
        print('record %d: %s flags %d base %d' % (n, bytes(rec[:4]), record_flags(rec), base))
        for a in attributes(rec):
            line = '  type 0x%X name %r %s size %d' % (
                a['type'], a['name'], 'non-resident' if a['nonresident'] else 'resident', a['size'])
            if a['type'] == 0x30:
                parent, space, name = file_name(a)
                line += ' parent %d space %d %r' % (parent, space, name)
            if a['nonresident']:
                line += ' vcn %d, %d runs' % (a['start_vcn'], len(a['runs']))
                if args.runs:
                    line += ' ' + ' '.join('%s+%d' % (lcn, ln) for lcn, ln in a['runs'])
            if a['type'] == 0x20 and not a['nonresident']:
                line += ' ' + ' '.join('0x%X@%d' % e for e in list_entries(a['content']))
            print(line)
    return 0


def list_entries(content):
    out = []
    pos = 0
    while pos + 26 <= len(content):
        atype, elen = struct.unpack_from('<IH', content, pos)
        if elen == 0:
            break
        ref = int.from_bytes(content[pos + 16:pos + 22], 'little')
        out.append((atype, ref))
        pos += elen
    return out


def cmd_attrlist(args):
    """Print `TYPE RECORD` for every attribute-list entry of a record, resident or not."""
    vol = Volume(args.image, args.offset)
    rec = vol.read_record(args.record)
    a = find_attr(rec, 0x20)
    if a is None:
        return 1
    if a['nonresident']:
        content = b''.join(vol.read(lcn * vol.cluster, ln * vol.cluster) for lcn, ln in a['runs'] if lcn is not None)
        content = content[:a['size']]
    else:
        content = a['content']
    for atype, ref in list_entries(content):
        print('0x%X %d' % (atype, ref))
    return 0


def cmd_wipe(args):
    """Zero MFT records (fillers that a fixture needed only while it was built)."""
    vol = Volume(args.image, args.offset, writable=True)
    for n in args.records:
        pos = vol.record_pos(n)
        if pos is None:
            raise SystemExit('record %d is outside the $MFT' % n)
        vol.write(pos, bytes(RECORD))
    vol.close()
    return 0


def repoint_record(raw, number, runs):
    """Record `number` (raw, with its update sequence) with the run list of
    its unnamed $DATA replaced by `runs` (encoded, with the end byte)."""
    rec, ok = unfix(raw)
    if rec[:4] != b'FILE' or not ok or struct.unpack_from('<I', rec, 44)[0] != number:
        raise SystemExit('record %d fails its update sequence check' % number)
    a = find_attr(rec, 0x80)
    space = a['pos'] + a['len'] - a['runs_pos']
    if len(runs) > space:
        raise SystemExit('no room for the new run list of record %d' % number)
    rec[a['runs_pos']:a['runs_pos'] + space] = runs + bytes(space - len(runs))
    return refix(rec)


def cmd_move_mft(args):
    """Copy the $MFT to cluster `lcn` as one run and point record 0, the
    record 0 copy in $MFTMirr and the boot sectors at it; zero the old place.
    With --mirror-lcn, move $MFTMirr there as well (record 1 and its copy)."""
    vol = Volume(args.image, args.offset, writable=True)
    runs = vol.mft_runs()
    if any(lcn is None for lcn, _ in runs):
        raise SystemExit('the $MFT has a sparse run')
    clusters = sum(ln for _, ln in runs)
    data = bytearray(b''.join(vol.read(lcn * vol.cluster, ln * vol.cluster) for lcn, ln in runs))
    mft_runs = encode_run(clusters, args.lcn) + b'\0'
    data[0:RECORD] = repoint_record(data[0:RECORD], 0, mft_runs)

    mirror_clusters = (4 * RECORD + vol.cluster - 1) // vol.cluster
    mirror = bytearray(vol.read(vol.mirr_lcn * vol.cluster, mirror_clusters * vol.cluster))
    mirror[0:RECORD] = repoint_record(mirror[0:RECORD], 0, mft_runs)
    mirror_lcn = vol.mirr_lcn
    if args.mirror_lcn:
        mirror_lcn = args.mirror_lcn
        mirr_runs = encode_run(mirror_clusters, mirror_lcn) + b'\0'
        data[RECORD:2 * RECORD] = repoint_record(data[RECORD:2 * RECORD], 1, mirr_runs)
        mirror[RECORD:2 * RECORD] = repoint_record(mirror[RECORD:2 * RECORD], 1, mirr_runs)
        vol.write(vol.mirr_lcn * vol.cluster, bytes(len(mirror)))

    for lcn, ln in runs:
        vol.write(lcn * vol.cluster, bytes(ln * vol.cluster))
    vol.write(args.lcn * vol.cluster, bytes(data))
    vol.write(mirror_lcn * vol.cluster, bytes(mirror))

    needed = (max(args.lcn + clusters, mirror_lcn + mirror_clusters)) * vol.sectors_per_cluster + 1
    boot = bytearray(vol.boot)
    struct.pack_into('<Q', boot, 0x30, args.lcn)
    struct.pack_into('<Q', boot, 0x38, mirror_lcn)
    if args.volume_sectors:
        if args.volume_sectors < needed:
            raise SystemExit('volume of %d sectors is too small for the new place' % args.volume_sectors)
        struct.pack_into('<Q', boot, 0x28, args.volume_sectors)
    elif vol.total_sectors < needed:
        raise SystemExit('cluster %d lies outside the volume' % args.lcn)
    vol.write(0, bytes(boot))
    total = struct.unpack_from('<Q', boot, 0x28)[0]
    vol.write(total * vol.bytes_per_sector, bytes(boot))   # the backup boot sector
    vol.close()
    return 0


def cmd_zero_boot(args):
    vol = Volume(args.image, args.offset, writable=True)
    vol.write(0, bytes(SECTOR))
    vol.close()
    return 0


FILETIME_EPOCH = 116444736000000000


def cmd_recycle_info(args):
    """Write a recycle-bin information file ($I...) in format 1 or 2."""
    path = args.path.encode('utf-16-le')
    ft = FILETIME_EPOCH + int(args.time) * 10_000_000
    head = struct.pack('<QqQ', args.version, args.size, ft)
    if args.version == 1:
        if len(path) > 518:
            raise SystemExit('path too long for a format 1 information file')
        body = path + bytes(520 - len(path))
    else:
        body = struct.pack('<I', len(path) // 2 + 1) + path + b'\0\0'
    with open(args.out, 'wb') as f:
        f.write(head + body)
    return 0


def cmd_manifest_tree(args):
    """Print one line per entry below a mounted volume, or below the given
    paths (relative to the root; a folder with everything in it):
    KIND<TAB>MFT<TAB>SIZE<TAB>SHA256<TAB>PATH (folders: size and hash '-')."""
    root = args.root
    rows = []

    def add(p):
        st = os.lstat(p)
        rel = '/' + os.path.relpath(p, root)
        if os.path.isdir(p):
            rows.append(('dir', st.st_ino, '-', '-', rel))
            return
        h = hashlib.sha256()
        with open(p, 'rb') as f:
            for chunk in iter(lambda: f.read(1 << 20), b''):
                h.update(chunk)
        rows.append(('file', st.st_ino, str(st.st_size), h.hexdigest(), rel))

    tops = [os.path.join(root, p) for p in args.paths] or [root]
    for top in tops:
        if top != root:
            add(top)
        if os.path.isdir(top):
            for dirpath, dirnames, filenames in os.walk(top):
                for name in dirnames + filenames:
                    add(os.path.join(dirpath, name))
    rows.sort(key=lambda r: r[4])
    for kind, ino, size, digest, rel in rows:
        print('%s\t%d\t%s\t%s\t%s' % (kind, ino, size, digest, rel))
    return 0


def cmd_png(args):
    """A small colourful picture for the preview (no image library needed)."""
    w, h = args.width, args.height
    # The seed turns the colours and the ring width, so pictures differ.
    k = args.seed
    ring_width = 6 + 3 * (k % 5)
    rows = []
    for y in range(h):
        row = bytearray([1])    # filter "Sub": gradients turn into runs
        for x in range(w):
            cx, cy = x - w / 2, y - h / 2
            ring = int((cx * cx + cy * cy) ** 0.5) // ring_width % 2
            r = (x * 255 // max(w - 1, 1) + 53 * k) % 256
            g = (y * 255 // max(h - 1, 1) + 97 * k) % 256
            b = (200 if ring else 60) ^ (k * 37 % 256)
            row += bytes([r, g, b])
        for i in range(len(row) - 1, 3, -1):
            row[i] = (row[i] - row[i - 3]) % 256
        rows.append(bytes(row))
    raw = b''.join(rows)

    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(args.out, 'wb') as f:
        f.write(png)
    return 0


def cmd_records(args):
    """Print the in-use file records: NUMBER<TAB>PARENT<TAB>FIRST_LCN<TAB>RUNS<TAB>NAME
    (FIRST_LCN and RUNS of the unnamed $DATA; '-' when resident or missing)."""
    vol = Volume(args.image, args.offset)
    for n in range(vol.mft_record_count()):
        rec = vol.read_record(n)
        if rec is None or rec[:4] != b'FILE' or not record_flags(rec) & 1:
            continue
        if args.numbers:
            print(n)
            continue
        fn = None
        data = None
        for a in attributes(rec):
            if a['type'] == 0x30 and (fn is None or file_name(fn)[1] == 2):
                fn = a
            if a['type'] == 0x80 and a['name'] == '' and data is None:
                data = a
        if fn is None:
            continue
        parent, _, name = file_name(fn)
        lcn, count = '-', '-'
        if data is not None and data['nonresident'] and data['runs']:
            lcn, count = data['runs'][0][0], len(data['runs'])
        print('%d\t%d\t%s\t%s\t%s' % (n, parent & 0xFFFFFFFFFFFF, lcn, count, name))
    return 0


def cmd_stamped(args):
    """Write a file of COUNT clusters, each starting with its own number, so a
    copy that puts a run in the wrong place shows at once."""
    with open(args.out, 'wb') as f:
        for i in range(args.count):
            f.write(('vexlo block %06d of %06d\n' % (i, args.count)).encode().ljust(args.cluster, b'.'))
    return 0


def cmd_attrlist_dir(args):
    """Make a directory whose $INDEX_ALLOCATION lands in an extension record:
    its base record is filled with named streams first, then index entries
    are added until the index needs blocks (the new attributes no longer fit
    in the base record), then those entries are removed again. What stays is
    the directory's own content (made by the caller). Prints manifest lines
    (as `tree` does) of the removed entries."""
    d = args.dir
    for i in range(14):
        os.setxattr(d, 'user.big%02d' % i, b'x' * 60)
    made = []

    def add():
        p = os.path.join(d, 'temporary-entry-with-a-rather-long-name-%04d.txt' % len(made))
        with open(p, 'w') as f:
            f.write('x')
        made.append(p)
    add()   # the index root grows: it moves to an extension record
    for i in range(60):
        os.setxattr(d, 'user.s%02d' % i, b'y')   # and the base fills up again
    for i in range(100):
        add()
    for p in made:
        st = os.stat(p)
        with open(p, 'rb') as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        print('file\t%d\t%d\t%s\t/%s' % (st.st_ino, st.st_size, digest, os.path.relpath(p, args.root)))
    for p in made:
        os.unlink(p)
    return 0


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    sub = p.add_subparsers(dest='cmd', required=True)

    def with_image(s):
        s.add_argument('image')
        s.add_argument('--offset', type=int, default=0, help='byte offset of the volume')

    s = sub.add_parser('show', help='attributes and runs of MFT records')
    with_image(s)
    s.add_argument('--runs', action='store_true')
    s.add_argument('records', type=int, nargs='+')
    s.set_defaults(func=cmd_show)

    s = sub.add_parser('attrlist', help='entries of a record\'s attribute list')
    with_image(s)
    s.add_argument('record', type=int)
    s.set_defaults(func=cmd_attrlist)

    s = sub.add_parser('wipe', help='zero MFT records')
    with_image(s)
    s.add_argument('records', type=int, nargs='+')
    s.set_defaults(func=cmd_wipe)

    s = sub.add_parser('move-mft', help='move the $MFT to another cluster')
    with_image(s)
    s.add_argument('lcn', type=int)
    s.add_argument('--mirror-lcn', type=int, default=0, help='move $MFTMirr too')
    s.add_argument('--volume-sectors', type=int, default=0,
                   help='new sector count for the boot sector (grow the volume)')
    s.set_defaults(func=cmd_move_mft)

    s = sub.add_parser('zero-boot', help='zero the boot sector')
    with_image(s)
    s.set_defaults(func=cmd_zero_boot)

    s = sub.add_parser('recycle-info', help='write a $I file')
    s.add_argument('out')
    s.add_argument('--version', type=int, choices=(1, 2), required=True)
    s.add_argument('--size', type=int, required=True)
    s.add_argument('--time', type=int, required=True, help='Unix seconds')
    s.add_argument('--path', required=True, help='former Windows path')
    s.set_defaults(func=cmd_recycle_info)

    s = sub.add_parser('tree', help='manifest lines of a mounted volume')
    s.add_argument('root')
    s.add_argument('paths', nargs='*')
    s.set_defaults(func=cmd_manifest_tree)

    s = sub.add_parser('records', help='in-use records with parent, first cluster and name')
    with_image(s)
    s.add_argument('--numbers', action='store_true', help='only the numbers, extension records too')
    s.set_defaults(func=cmd_records)

    s = sub.add_parser('stamped', help='write a file of numbered clusters')
    s.add_argument('out')
    s.add_argument('count', type=int)
    s.add_argument('--cluster', type=int, default=4096)
    s.set_defaults(func=cmd_stamped)

    s = sub.add_parser('attrlist-dir', help='push a directory index into an extension record')
    s.add_argument('root', help='mount point, for the printed paths')
    s.add_argument('dir')
    s.set_defaults(func=cmd_attrlist_dir)

    s = sub.add_parser('png', help='write a small PNG picture')
    s.add_argument('out')
    s.add_argument('--width', type=int, default=240)
    s.add_argument('--height', type=int, default=160)
    s.add_argument('--seed', type=int, default=0)
    s.set_defaults(func=cmd_png)

    args = p.parse_args(argv)
    return args.func(args)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
