#!/usr/bin/env python3
"""Stand-in Dosvara calculation server for tests and demos.

Speaks the server's side of the protocol on 127.0.0.1 with nothing but the Python
standard library, so that its encoder and decoder share no code with the client's:

  frame  = 8-byte header (body length u32 LE, flags 0, version 1, CRC-16/ARC of bytes
           0-5 as u16 LE) + body
  body   = 40 lower-case hex SHA-1 digits of the archive + the archive,
           bzip2-compressed as a whole when the session compresses
  archive = portable binary archive of one DoseMessage (integers as a signed length byte
           and that many little-endian bytes; doubles and floats raw)

On every connection it sends a ConnectedMsg, answers MachineRequestMsg from the
fixture's machines, CalcQueueInfoRequestMsg from the fixture's queue, a CalcRequestMsg
with request-received, calculation-started, status messages and calculation-finished
(a dose of density times "doseScale" on the patient model's grid), and a BeamModelMsg
with BeamModelReceivedMsg (the next receipt number for that beam model).

Usage:
  standin_server.py [--fixture FILE] [--port P] [--fallback-port F] [--compress]
                    [--fault NAME] [--log FILE] [--record DIR | --answer-at-once DIR]
Ports default to 11111 and 11112; 0 picks a free port. Once listening it prints one
line "READY {"port": P, "fallbackPort": F}" on standard output. By default it listens
on the first port only. Every message received is appended to the log file as one JSON
line {"type": n, "serial": s, ...}. It runs until terminated.

Recording and answering at once (for timing the client alone):
  --record DIR          serves as usual and keeps, for every calculation request it
                        answers, the frames of its answer (DIR/reply-N.bin), the request's
                        body as decompressed (DIR/request-N.body) and, in
                        DIR/recording.json, the request's body length and the largest
                        body of any other message received so far
  --answer-at-once DIR  answers from such a recording: a frame whose body is at least
                        halfway between the recording's largest other body and its
                        smallest request body is read from the socket and dropped unread,
                        not decompressed, and answered with the recorded frames of the
                        next recorded request of the connection (the connection's first
                        such frame gets reply-1.bin, its second reply-2.bin, ...); the log
                        says {"answeredFromRecording": N, "bodyLength": n}. Smaller frames
                        are read and answered as usual.

Faults (--fault):
  refuse-primary    first port bound but not listening (connections refused); serves
                    on the fallback port
  refuse-both       neither port listens
  stall             accepts, never sends anything, reads and discards
  drop-mid-frame    on the first request, sends half of the answer frame and closes
  bad-digest        on the first request, answers with a wrong digest
  bad-header-crc    on the first request, answers with a corrupted header checksum
  oversize-length   on the first request, announces a 0xFFFFFFF0-byte body, sends 1 KiB
                    and closes
  version-mismatch  on the first request, answers with protocol version 2 in the header
  inflation-bomb    on the first request, answers with a compressed body of about 18 KiB
                    that inflates to 3 GiB of zeros (bzip2 streams one after the other)
  reset             on the first request, resets the connection (TCP RST) instead of
                    answering
  empty-payload     answers a calculation request with a CalcFinishedMsg without dose
  error-reply       answers a calculation request with ErrorMsg "Calculation refused"
  hold              answers a calculation request with request-received and
                    calculation-started only; a CancelAllMsg or CancelCalcMsg then
                    cancels it with RequestCancelledMsg
  second-connected  sends the ConnectedMsg twice
  cancel-reply      answers a calculation request with request-received,
                    calculation-started and RequestCancelledMsg
  duplicate-result  sends the calculation-finished message of a request twice
  wrong-grid        answers a calculation request with a dose one voxel wider than the
                    patient model's grid
  unhandled-types   before answering a machine request, sends messages of the types a
                    client ignores (0, 2, 5, 12, 19, 22, 23)
  count-heartbeats  after the 8th heartbeat, sends MessageMsg "8 heartbeats received"

Fixture (JSON, every key optional):
  {"sessionId": 42,
   "serverVersion": "1.5.2.3330, UDI:(01)...(10)1523330(11)201228, 2.0.0Srv v1_57 REL",
   "statusSteps": [25.0, 50.0, 75.0],
   "doseScale": 2.0,
   "doseMode": "ramp",   (dose 1 + i + width * (j + height * k) instead of density times scale)
   "machines": [{"beamModelID": "LINAC1_6X", "name": "Linac 1", "energy": "6MV",
                 "commissioningDate": "2020-12-01", "owner": "physics",
                 "receiptNmbr": 3,
                 "collimatorLimits": {"mlcType": "MLC120", "leafEdges": [-1.0, 0.0, 1.0],
                                      "maxLeafRetractions": [20.0, 20.0],
                                      "maxXJawRetraction": 20.0,
                                      "maxYJawRetraction": 20.0}}],
   "queue": [{"client": {"ip": "10.0.0.5", "name": "Client", "sessionID": 7,
                         "credentials": "user"},
              "request": {"calcRequestID": "R1", "patientModelID": "P", "planID": "PL",
                          "beamModelID": "B", "date": "D", "myID": 1}}]}
"""

import argparse
import bz2
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time

# ----------------------------------------------------------------------------
# Portable binary archive

SIGNATURE = b"serialization::archive"
LIBRARY_VERSION = 11

# class name -> (class version, tracked, fields); a field is (name, spec, first version)
# spec: 'f64', 'int', 'bool', 'str', ('obj', C), ('base', C), ('ptr', C), ('array', E),
#       ('vec', E), 'cubic'
def _f(name, spec, since=0):
    return (name, spec, since)


def _doubles(*names):
    return [_f(n, 'f64') for n in names]


LAYOUTS = {
    'GridSize': (0, False, _doubles('xDim', 'yDim', 'zDim')),
    'CubicArray<float>': (0, False, 'cubic'),
    'FloatGrid': (0, False, [_f('gridSize', ('obj', 'GridSize')),
                             _f('grid', ('obj', 'CubicArray<float>'))]),
    'DensityGrid': (0, False, [_f('floatGrid', ('base', 'FloatGrid'))]),
    'DoseGrid': (0, False, [_f('floatGrid', ('base', 'FloatGrid'))]),
    'PatientModel': (0, False, [_f('modelID', ('array', 'char')),
                                _f('densityGrid', ('obj', 'DensityGrid'))]),
    'IsoCenter': (0, False, _doubles('xLocation', 'yLocation', 'zLocation')),
    'Angle': (0, False, _doubles('degrees')),
    'CollimatorLimits': (0, False, [_f('mlcType', ('array', 'char')),
                                    _f('leafEdges', ('array', 'double')),
                                    _f('maxLeafRetractions', ('array', 'double')),
                                    _f('maxXJawRetraction', 'f64'),
                                    _f('maxYJawRetraction', 'f64')]),
    'ControlPoint': (2, False, [_f('isoCenterOffset', ('array', 'double'), 2),
                                _f('wedge', 'bool', 1),
                                _f('leftLeafPositions', ('array', 'double')),
                                _f('rightLeafPositions', ('array', 'double'))] +
                     _doubles('leftXJawPosition', 'rightXJawPosition', 'upperYJawPosition',
                              'lowerYJawPosition') +
                     [_f('gantryAngle', ('obj', 'Angle')),
                      _f('collimatorAngle', ('obj', 'Angle')),
                      _f('couchAngle', ('obj', 'Angle')),
                      _f('cumulativeMU', 'f64'),
                      _f('collimatorLimits', ('obj', 'CollimatorLimits'))]),
    'ControlPointSequence': (0, False, [_f('sequence', ('array', 'ControlPoint')),
                                        _f('isoCenter', ('obj', 'IsoCenter'))]),
    'PlanData': (0, False, [_f('planID', ('array', 'char')),
                            _f('sequences', ('array', 'ControlPointSequence')),
                            _f('leafEdgesFromFile', ('array', 'double')),
                            _f('scaleFactor', 'f64')]),
    'UserCredentials': (0, True, [_f('id', ('array', 'char'))]),
    'BeamInfo': (1, True, [_f('receiptNmbr', 'int', 1),
                           _f('beamModelID', ('array', 'char')),
                           _f('name', ('array', 'char')),
                           _f('energy', ('array', 'char')),
                           _f('commissioningDate', ('array', 'char')),
                           _f('owner', ('obj', 'UserCredentials'))]),
    'MachineSpecification': (0, True, [_f('beamInfo', ('obj', 'BeamInfo')),
                                       _f('collimatorLimits', ('obj', 'CollimatorLimits'))]),
    'MachineSpecificationContainer': (0, True, [_f('machines',
                                                   ('array', 'MachineSpecification'))]),
    'CollimatorTransmission': (1, True, [_f('xJawShift', 'f64', 1), _f('yJawShift', 'f64', 1),
                                         _f('mlcType', 'str')] +
                               _doubles('sourceIsocentreDistance', 'sourceMlcPlaneDistance',
                                        'sourceYJawPlaneDistance', 'sourceXJawPlaneDistance',
                                        'leafHeight', 'xJawHeight', 'yJawHeight',
                                        'leafEdgeWidth', 'leafGapWidth', 'leafEndCorrection',
                                        'xJawEndCorrection', 'yJawEndCorrection',
                                        'scatterXJaw', 'scatterYJaw', 'scatterMlc',
                                        'leafShift')),
    'PhotonSourceModel': (1, True, [_f('vendorID', 'str', 1), _f('sourceModelID', 'str')] +
                          _doubles('nominalEnergy', 'maximumFieldTangens', 'primarySourceNorm',
                                   'primarySourceSigma', 'minimumEnergy', 'maximumEnergy',
                                   'primarySpectrumParam', 'primarySpectrumParamOAInc',
                                   'centralAttenuatorFactor', 'peripheralAttenuatorFactor',
                                   'attenuatorMaterialConstant', 'secondarySourcePosition',
                                   'secondarySourceNorm', 'secondarySourceSigma',
                                   'secondarySpectrumParam', 'contaminationSourcePosition',
                                   'contaminationSourceNorm', 'contaminationSourceSigma',
                                   'contaminationMaxEnergy', 'contaminationMeanEnergy',
                                   'energyFluenceProfileUnit') +
                          [_f('energyFluenceProfile', ('vec', 'double'))]),
    'BeamModelData': (0, True, [_f('machineSpecification', ('ptr', 'MachineSpecification')),
                                _f('collimatorTransmission', ('ptr', 'CollimatorTransmission')),
                                _f('photonSourceModel', ('ptr', 'PhotonSourceModel'))]),
    'MCCalibrationMethod': (0, False, [_f('method', 'int')]),
    'UncertaintyContainer': (0, False, [_f('value', 'int')]),
    'CalcRequestBase': (1, False, [_f('calibrationMethod', ('obj', 'MCCalibrationMethod'), 1),
                                   _f('calcRequestID', ('array', 'char')),
                                   _f('patientModel', ('obj', 'PatientModel')),
                                   _f('nominalMinUncertainty', ('obj', 'UncertaintyContainer')),
                                   _f('planData', ('obj', 'PlanData'))]),
    'CalcRequest': (0, True, [_f('base', ('base', 'CalcRequestBase')),
                              _f('machineSpecification', ('obj', 'MachineSpecification'))]),
    'CommCalcRequest': (0, True, [_f('base', ('base', 'CalcRequestBase')),
                                  _f('beamData', ('ptr', 'BeamModelData'))]),
    'RequestID': (0, True, [_f('calcRequestID', ('array', 'char')),
                            _f('patientModelID', ('array', 'char')),
                            _f('planID', ('array', 'char')),
                            _f('beamModelID', ('array', 'char')),
                            _f('date', ('array', 'char')),
                            _f('myID', 'int')]),
    'ClientID': (0, True, [_f('IPaddress', ('array', 'char')),
                           _f('clientName', ('array', 'char')),
                           _f('sessionID', 'int'),
                           _f('userCredentials', ('obj', 'UserCredentials'))]),
    'AdministrativeRequest': (0, True, [_f('client', ('ptr', 'ClientID'))]),
    'CalcQueueData': (0, False, [_f('clientID', ('obj', 'ClientID')),
                                 _f('requestID', ('obj', 'RequestID'))]),
    'CalcQueueContainer': (0, True, [_f('entries', ('array', 'CalcQueueData'))]),
    'CalcStatusState': (0, False, [_f('state', 'int')]),
    'CalcStatusData': (0, True, [_f('requestID', ('obj', 'RequestID')),
                                 _f('state', ('obj', 'CalcStatusState')),
                                 _f('percentComplete', 'f64')]),
    'DoseResult': (0, True, [_f('requestID', ('obj', 'RequestID')),
                             _f('calibrationMethod', ('obj', 'MCCalibrationMethod')),
                             _f('nominalMinUncertainty', ('obj', 'UncertaintyContainer')),
                             _f('dose', ('obj', 'DoseGrid'))]),
    'ErrorContainer': (0, True, [_f('texts', ('vec', 'string'))]),
    'MessageContainer': (0, True, [_f('text', 'str')]),
}

SLOTS = ['beamModelData', 'calcQueueContainer', 'calcRequest', 'administrativeRequest',
         'calcStatusData', 'commCalcRequest', 'errorContainer', 'doseResult',
         'machineSpecificationContainer', 'messageContainer', 'requestID', 'userCredentials']
SLOT_CLASS = {'beamInfo': 'BeamInfo', 'beamModelData': 'BeamModelData',
              'calcQueueContainer': 'CalcQueueContainer', 'calcRequest': 'CalcRequest',
              'administrativeRequest': 'AdministrativeRequest',
              'calcStatusData': 'CalcStatusData', 'commCalcRequest': 'CommCalcRequest',
              'errorContainer': 'ErrorContainer', 'doseResult': 'DoseResult',
              'machineSpecificationContainer': 'MachineSpecificationContainer',
              'messageContainer': 'MessageContainer', 'requestID': 'RequestID',
              'userCredentials': 'UserCredentials'}
DOSE_MESSAGE_VERSION = 1
NO_CLASS_INFO = ('vector<char>', 'vector<double>')


def class_info(cls):
    """(version, tracked) of a class as its preamble states it."""
    if cls.startswith('shared_ptr<'):
        return 1, False
    if cls.startswith('vector<'):
        return 0, False
    if cls.startswith('Array<'):
        return 0, False
    if cls == 'DoseMessage':
        return DOSE_MESSAGE_VERSION, False
    version, tracked, _ = LAYOUTS[cls]
    return version, tracked


class ArchiveError(Exception):
    pass


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.class_ids = {}
        self.preambles = set()
        self.next_oid = 0
        self.string(SIGNATURE)
        self.int(LIBRARY_VERSION)
        self.out.append(0)

    def int(self, v):
        v = int(v)
        if v == 0:
            self.out.append(0)
            return
        m = abs(v)
        n = (m.bit_length() + 7) // 8
        self.out.append(n if v > 0 else 256 - n)
        self.out += m.to_bytes(n, 'little')

    def string(self, b):
        if isinstance(b, str):
            b = b.encode('latin-1')
        self.int(len(b))
        self.out += b

    def register(self, cls):
        if cls not in self.class_ids:
            self.class_ids[cls] = len(self.class_ids)

    def preamble(self, cls):
        if cls not in self.preambles:
            version, tracked = class_info(cls)
            self.int(1 if tracked else 0)
            self.int(version)
            self.preambles.add(cls)

    def obj(self, cls, value):
        self.register(cls)
        self.preamble(cls)
        if class_info(cls)[1]:
            self.int(self.next_oid)
            self.next_oid += 1
        self.members(cls, value)

    def ptr(self, cls, value):
        holder = 'shared_ptr<%s>' % cls
        self.register(holder)
        self.preamble(holder)
        self.register(cls)
        if value is None:
            self.int(-1)
            return
        self.int(self.class_ids[cls])
        self.preamble(cls)
        if class_info(cls)[1]:
            self.int(self.next_oid)
            self.next_oid += 1
        self.members(cls, value)

    def vec(self, elem, items):
        if elem == 'char':
            data = items.encode('latin-1') if isinstance(items, str) else bytes(items)
            self.int(len(data))
            self.int(0)
            self.out += data
        elif elem == 'double':
            self.int(len(items))
            self.int(0)
            self.out += struct.pack('<%dd' % len(items), *items)
        else:
            cls = 'vector<%s>' % elem
            self.register(cls)
            self.preamble(cls)
            self.int(len(items))
            if elem == 'string':
                self.int(0)
                for s in items:
                    self.string(s)
            else:
                self.int(class_info(elem)[0])
                for item in items:
                    self.obj(elem, item)

    def field(self, spec, value):
        if spec == 'f64':
            self.out += struct.pack('<d', value)
        elif spec in ('int', 'bool'):
            self.int(value)
        elif spec == 'str':
            self.string(value)
        elif spec[0] in ('obj', 'base'):
            self.obj(spec[1], value)
        elif spec[0] == 'ptr':
            self.ptr(spec[1], value)
        elif spec[0] == 'array':
            cls = 'Array<%s>' % spec[1]
            self.register(cls)
            self.preamble(cls)
            self.vec(spec[1], value)
        elif spec[0] == 'vec':
            self.vec(spec[1], value)
        else:
            raise ArchiveError('unknown field spec %r' % (spec,))

    def members(self, cls, value):
        if cls == 'CubicArray<float>':
            self.int(value['width'])
            self.int(value['height'])
            self.int(value['depth'])
            data = value['data']
            if len(data) != 4 * value['width'] * value['height'] * value['depth']:
                raise ArchiveError('voxel data does not match the dimensions')
            self.out += data
            return
        version, _, fields = LAYOUTS[cls]
        for name, spec, since in fields:
            if since <= version:
                self.field(spec, value[name])


class Reader:
    def __init__(self, data):
        self.data = memoryview(data)
        self.pos = 0
        self.versions = {}
        self.msb_first = False
        if self.string() != SIGNATURE:
            raise ArchiveError('invalid signature')
        if self.int(2) > LIBRARY_VERSION:
            raise ArchiveError('unsupported version')
        flags = self.raw(1)[0]
        self.msb_first = bool(flags & 0x40)

    def raw(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ArchiveError('input stream error')
        b = bytes(self.data[self.pos:self.pos + n])
        self.pos += n
        return b

    def int(self, limit=8):
        n = self.raw(1)[0]
        if n == 0:
            return 0
        negative = n >= 128
        if negative:
            n = 256 - n
        if n > limit:
            raise ArchiveError('integer cannot be represented')
        v = int.from_bytes(self.raw(n), 'big' if self.msb_first else 'little')
        return -v if negative else v

    def string(self):
        n = self.int(8)
        if n > len(self.data) - self.pos:
            raise ArchiveError('input stream error')
        return self.raw(n)

    def preamble(self, cls):
        if cls not in self.versions:
            self.int(1)  # tracking flag, as the writer stated it
            self.versions[cls] = self.int(4)
        return self.versions[cls]

    def obj(self, cls):
        version = self.preamble(cls)
        if class_info(cls)[1]:
            self.int(4)  # object identifier
        return self.members(cls, version)

    def ptr(self, cls):
        self.preamble('shared_ptr<%s>' % cls)
        cid = self.int(2)
        if cid == -1:
            return None
        version = self.preamble(cls)
        if class_info(cls)[1]:
            self.int(4)
        return self.members(cls, version)

    def vec(self, elem):
        if elem in ('char', 'double'):
            count = self.int(8)
            self.int(4)
            width = 1 if elem == 'char' else 8
            if count * width > len(self.data) - self.pos:
                raise ArchiveError('input stream error')
            raw = self.raw(count * width)
            return raw.decode('latin-1') if elem == 'char' else \
                list(struct.unpack('<%dd' % count, raw))
        self.preamble('vector<%s>' % elem)
        count = self.int(8)
        self.int(4)
        if count > len(self.data) - self.pos:
            raise ArchiveError('input stream error')
        if elem == 'string':
            return [self.string().decode('latin-1') for _ in range(count)]
        return [self.obj(elem) for _ in range(count)]

    def field(self, spec):
        if spec == 'f64':
            return struct.unpack('<d', self.raw(8))[0]
        if spec == 'int':
            return self.int(4)
        if spec == 'bool':
            return self.int(1) != 0
        if spec == 'str':
            return self.string().decode('latin-1')
        if spec[0] in ('obj', 'base'):
            return self.obj(spec[1])
        if spec[0] == 'ptr':
            return self.ptr(spec[1])
        if spec[0] == 'array':
            self.preamble('Array<%s>' % spec[1])
            return self.vec(spec[1])
        if spec[0] == 'vec':
            return self.vec(spec[1])
        raise ArchiveError('unknown field spec %r' % (spec,))

    def members(self, cls, version):
        if cls == 'CubicArray<float>':
            w, h, d = self.int(8), self.int(8), self.int(8)
            return {'width': w, 'height': h, 'depth': d, 'data': self.raw(4 * w * h * d)}
        current, _, fields = LAYOUTS[cls]
        if version > current:
            raise ArchiveError('%s: unsupported class version %d' % (cls, version))
        value = {}
        for name, spec, since in fields:
            value[name] = self.field(spec) if since <= version else None
        return value


def encode_message(msg):
    """msg: dict with type, serial, date, version, text and at most one slot."""
    w = Writer()
    w.register('DoseMessage')
    w.preamble('DoseMessage')
    w.ptr('BeamInfo', msg.get('beamInfo'))
    w.string(msg.get('text', ''))
    for slot in SLOTS:
        w.ptr(SLOT_CLASS[slot], msg.get(slot))
    w.int(msg['type'])
    w.string(msg['date'])
    w.string(msg['version'])
    w.int(msg['serial'])
    return bytes(w.out)


def decode_message(archive):
    r = Reader(archive)
    version = r.preamble('DoseMessage')
    if version > DOSE_MESSAGE_VERSION:
        raise ArchiveError('DoseMessage: unsupported class version %d' % version)
    msg = {'beamInfo': r.ptr('BeamInfo') if version >= 1 else None}
    msg['text'] = r.string().decode('latin-1')
    for slot in SLOTS:
        msg[slot] = r.ptr(SLOT_CLASS[slot])
    msg['type'] = r.int(4)
    msg['date'] = r.string().decode('latin-1')
    msg['version'] = r.string().decode('latin-1')
    msg['serial'] = r.int(4)
    return msg


# ----------------------------------------------------------------------------
# Frames

def crc16_arc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame_header(length, version=1):
    head = struct.pack('<IBB', length, 0, version)
    return head + struct.pack('<H', crc16_arc(head))


def make_body(archive, compression, digest=None):
    if digest is None:
        digest = hashlib.sha1(archive).hexdigest()
    body = digest.encode('ascii') + archive
    return bz2.compress(body, 9) if compression else body


def parse_body(body, compression):
    if compression:
        body = bz2.decompress(body)
    if len(body) < 40:
        raise ArchiveError('body shorter than its digest')
    digest, archive = body[:40].decode('latin-1'), body[40:]
    if hashlib.sha1(archive).hexdigest() != digest:
        raise ArchiveError('digest mismatch')
    return decode_message(archive)


def drain(sock, n):
    """Reads n bytes from the socket and keeps none of them."""
    buffer = bytearray(min(n, 1 << 20))
    view = memoryview(buffer)
    while n > 0:
        got = sock.recv_into(view, min(n, len(buffer)))
        if got == 0:
            raise EOFError
        n -= got


def recv_exact(sock, n):
    chunks = []
    while n > 0:
        chunk = sock.recv(min(n, 1 << 20))
        if not chunk:
            raise EOFError
        chunks.append(chunk)
        n -= len(chunk)
    return b''.join(chunks)


# ----------------------------------------------------------------------------
# Server

MESSAGE_TYPES = {
    'ErrorMsg': 1, 'BeamModelMsg': 2, 'CalcStartedMsg': 3, 'CalcFinishedMsg': 4,
    'CalcQueueInfoRequestMsg': 5, 'CalcQueueInfoMsg': 6, 'CalcRequestMsg': 7,
    'CalcStatusMsg': 8, 'CancelAllMsg': 9, 'CancelCalcMsg': 10, 'ClientNameMsg': 11,
    'UserCredentialMsg': 13, 'ConnectedMsg': 14, 'DeleteCaseMsg': 15,
    'MachineRequestMsg': 16, 'MachineSpecificationMsg': 17, 'MessageMsg': 18,
    'HeartbeatMsg': 19, 'RequestCancelledMsg': 20, 'RequestReceivedMsg': 21,
    'BeamModelReceivedMsg': 24}
T = MESSAGE_TYPES
REQUEST_TYPES = (T['BeamModelMsg'], T['CalcQueueInfoRequestMsg'], T['CalcRequestMsg'],
                 T['MachineRequestMsg'])
DEFAULT_VERSION = ('1.5.2.3330, UDI:(01)00000000000000(10)1523330(11)201228, '
                   '2.0.0Srv v1_57 REL')


def request_id(d):
    return {k: d.get(k) or '-' for k in
            ('calcRequestID', 'patientModelID', 'planID', 'beamModelID', 'date')} | \
        {'myID': int(d.get('myID', 0))}


def machine_spec(m):
    limits = m.get('collimatorLimits', {})
    return {'beamInfo': {'receiptNmbr': int(m.get('receiptNmbr', 0)),
                         'beamModelID': m.get('beamModelID', ''), 'name': m.get('name', ''),
                         'energy': m.get('energy', ''),
                         'commissioningDate': m.get('commissioningDate', ''),
                         'owner': {'id': m.get('owner', '')}},
            'collimatorLimits': {'mlcType': limits.get('mlcType', ''),
                                 'leafEdges': limits.get('leafEdges', []),
                                 'maxLeafRetractions': limits.get('maxLeafRetractions', []),
                                 'maxXJawRetraction': float(limits.get('maxXJawRetraction', 0)),
                                 'maxYJawRetraction': float(limits.get('maxYJawRetraction', 0))}}


def summary(msg):
    """What the log records of a received message."""
    out = {'type': msg['type'], 'serial': msg['serial'], 'text': msg['text']}
    if msg['userCredentials'] is not None:
        out['credentials'] = msg['userCredentials']['id']
    if msg['calcRequest'] is not None:
        req = msg['calcRequest']
        grid = req['base']['patientModel']['densityGrid']['floatGrid']['grid']
        out['calcRequestID'] = req['base']['calcRequestID']
        out['grid'] = [grid['width'], grid['height'], grid['depth']]
        plan = req['base']['planData']
        out['controlPoints'] = [len(s['sequence']) for s in plan['sequences']]
        out['gantryAngles'] = [p['gantryAngle']['degrees']
                               for s in plan['sequences'] for p in s['sequence']]
        out['isoCenterOffsets'] = [p['isoCenterOffset'] or []
                                   for s in plan['sequences'] for p in s['sequence']]
        out['leafEdges'] = len(plan['leafEdgesFromFile'])
        out['scaleFactor'] = plan['scaleFactor']
    if msg['requestID'] is not None:
        out['calcRequestID'] = msg['requestID']['calcRequestID']
    if msg['beamModelData'] is not None:
        spec = msg['beamModelData']['machineSpecification']
        out['beamModelID'] = spec['beamInfo']['beamModelID'] if spec else None
        out['upload'] = msg['beamModelData']
    return out


class Recording:
    """The answers of a recorded run (--record), and the body length from which a frame
    is taken for a calculation request."""

    def __init__(self, directory):
        with open(os.path.join(directory, 'recording.json'), encoding='utf-8') as f:
            index = json.load(f)
        requests = index.get('requests', [])
        if not requests:
            raise ValueError('the recording in %s holds no calculation request' % directory)
        smallest = min(r['bodyLength'] for r in requests)
        others = int(index.get('largestOtherBody', 0))
        if others >= smallest:
            raise ValueError('the recording cannot tell requests from other messages by '
                             'their length (%d >= %d)' % (others, smallest))
        self.threshold = (others + smallest + 1) // 2
        self.replies = []
        for r in requests:
            with open(os.path.join(directory, r['reply']), 'rb') as f:
                self.replies.append(f.read())


class Server:
    def __init__(self, fixture, compression, fault, log_path, record_dir=None, recording=None):
        self.fixture = fixture
        self.compression = compression
        self.fault = fault
        self.log_path = log_path
        self.lock = threading.Lock()
        self.machines = [machine_spec(m) for m in fixture.get('machines', [])]
        self.next_request = 1
        self.record_dir = record_dir
        self.recorded = []
        self.largest_other = 0
        self.recording = recording

    def write_index(self):
        """recording.json, rewritten whole; called with the lock held."""
        path = os.path.join(self.record_dir, 'recording.json')
        with open(path + '.part', 'w', encoding='utf-8') as f:
            json.dump({'requests': self.recorded, 'largestOtherBody': self.largest_other}, f)
        os.replace(path + '.part', path)

    def record_other(self, length):
        with self.lock:
            if length > self.largest_other:
                self.largest_other = length
                self.write_index()

    def record_request(self, length, body, frames):
        with self.lock:
            n = len(self.recorded) + 1
            reply, request = 'reply-%d.bin' % n, 'request-%d.body' % n
            with open(os.path.join(self.record_dir, reply), 'wb') as f:
                f.write(b''.join(frames))
            with open(os.path.join(self.record_dir, request), 'wb') as f:
                f.write(body)
            self.recorded.append({'bodyLength': length, 'reply': reply, 'request': request})
            self.write_index()

    def log(self, record):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, 'a', encoding='utf-8') as f:
            f.write(json.dumps(record, default=str) + '\n')
            f.flush()

    def serve(self, listener):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=Connection(self, conn).run, daemon=True).start()


class Connection:
    def __init__(self, server, sock):
        self.server = server
        self.sock = sock
        self.serial = 0
        self.faulted = False
        self.held = []
        self.heartbeats = 0
        self.captured = None  # the frames sent while a request is being recorded
        self.answered_from_recording = 0
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def message(self, mtype, **content):
        self.serial += 1
        msg = {'type': mtype, 'serial': self.serial, 'text': '',
               'date': time.ctime(),
               'version': self.server.fixture.get('serverVersion', DEFAULT_VERSION)}
        msg.update(content)
        return msg

    def send(self, msg):
        body = make_body(encode_message(msg), self.server.compression)
        frame = frame_header(len(body)) + body
        if self.captured is not None:
            self.captured.append(frame)
        self.sock.sendall(frame)

    def send_faulty(self, msg):
        """Sends msg spoiled as the fault asks; True when the connection must end."""
        fault = self.server.fault
        archive = encode_message(msg)
        if fault == 'bad-digest':
            body = make_body(archive, self.server.compression, digest='0' * 40)
            self.sock.sendall(frame_header(len(body)) + body)
            return False
        body = make_body(archive, self.server.compression)
        if fault == 'bad-header-crc':
            head = bytearray(frame_header(len(body)))
            head[7] ^= 0x01
            self.sock.sendall(bytes(head) + body)
            return False
        if fault == 'version-mismatch':
            self.sock.sendall(frame_header(len(body), version=2) + body)
            return False
        if fault == 'drop-mid-frame':
            frame = frame_header(len(body)) + body
            self.sock.sendall(frame[:len(frame) // 2])
            return True
        if fault == 'reset':
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            self.sock.close()
            return True
        if fault == 'oversize-length':
            self.sock.sendall(frame_header(0xFFFFFFF0) + b'\0' * 1024)
            return True
        if fault == 'inflation-bomb':
            body = bz2.compress(bytes(8 << 20), 9) * 384
            self.sock.sendall(frame_header(len(body)) + body)
            return False
        self.send(msg)
        return False

    def run(self):
        try:
            if self.server.fault == 'stall':
                while self.sock.recv(65536):
                    pass
                return
            session = str(self.server.fixture.get('sessionId', 42))
            self.send(self.message(T['ConnectedMsg'], text=session))
            if self.server.fault == 'second-connected':
                self.send(self.message(T['ConnectedMsg'], text=session))
            while True:
                head = recv_exact(self.sock, 8)
                length, _, version = struct.unpack('<IBB', head[:6])
                if struct.unpack('<H', head[6:])[0] != crc16_arc(head[:6]) or version != 1:
                    self.server.log({'error': 'bad header'})
                    return
                recording = self.server.recording
                if recording is not None and length >= recording.threshold:
                    if not self.answer_from_recording(length):
                        return
                    continue
                if self.server.record_dir is not None:
                    if self.record(length):
                        return
                    continue
                msg = parse_body(recv_exact(self.sock, length), self.server.compression)
                self.server.log(summary(msg))
                if self.handle(msg):
                    return
        except (EOFError, OSError):
            pass
        except ArchiveError as e:
            self.server.log({'error': str(e)})
        finally:
            if self.sock.fileno() >= 0:
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.sock.close()

    def answer_from_recording(self, length):
        """Drops a request's body unread and sends the next recorded answer; False when
        the recording holds no more."""
        drain(self.sock, length)
        n = self.answered_from_recording
        self.answered_from_recording += 1
        if n >= len(self.server.recording.replies):
            self.server.log({'error': 'no recorded answer for request %d' % (n + 1)})
            return False
        self.server.log({'answeredFromRecording': n + 1, 'bodyLength': length})
        self.sock.sendall(self.server.recording.replies[n])
        return True

    def record(self, length):
        """Reads and answers one message as usual, recording a calculation request with
        its answer; True when the connection must end."""
        body = recv_exact(self.sock, length)
        if self.server.compression:
            body = bz2.decompress(body)
        msg = parse_body(body, False)
        self.server.log(summary(msg))
        if msg['type'] != T['CalcRequestMsg'] or msg['calcRequest'] is None:
            self.server.record_other(length)
            return self.handle(msg)
        self.captured = []
        try:
            ended = self.handle(msg)
        finally:
            frames, self.captured = self.captured, None
        self.server.record_request(length, body, frames)
        return ended

    def answer(self, msg):
        """Sends one answer to a request, spoiled once when a frame fault is set."""
        if not self.faulted and self.server.fault in (
                'bad-digest', 'bad-header-crc', 'version-mismatch', 'drop-mid-frame',
                'oversize-length', 'reset', 'inflation-bomb'):
            self.faulted = True
            return self.send_faulty(msg)
        self.send(msg)
        return False

    def handle(self, msg):
        mtype = msg['type']
        fixture = self.server.fixture
        if mtype == T['HeartbeatMsg'] and self.server.fault == 'count-heartbeats':
            self.heartbeats += 1
            if self.heartbeats == 8:
                self.send(self.message(T['MessageMsg'],
                                       messageContainer={'text': '8 heartbeats received'}))
            return False
        if mtype == T['MachineRequestMsg']:
            if self.server.fault == 'unhandled-types':
                for ignored in (0, 2, 5, 12, 19, 22, 23):
                    self.send(self.message(ignored))
            with self.server.lock:
                machines = list(self.server.machines)
            return self.answer(self.message(T['MachineSpecificationMsg'],
                                            machineSpecificationContainer={'machines': machines}))
        if mtype == T['CalcQueueInfoRequestMsg']:
            entries = [{'clientID': {'IPaddress': q['client'].get('ip', '127.0.0.1'),
                                     'clientName': q['client'].get('name', ''),
                                     'sessionID': int(q['client'].get('sessionID', 0)),
                                     'userCredentials': {'id': q['client'].get('credentials', '')}},
                        'requestID': request_id(q['request'])} for q in fixture.get('queue', [])]
            return self.answer(self.message(T['CalcQueueInfoMsg'],
                                            calcQueueContainer={'entries': entries}))
        if mtype == T['CalcRequestMsg'] and msg['calcRequest'] is not None:
            return self.calculate(msg['calcRequest'])
        if mtype in (T['CancelAllMsg'], T['CancelCalcMsg']):
            for rid in self.held:
                self.send(self.message(T['RequestCancelledMsg'], requestID=rid))
            self.held = []
            return False
        if mtype == T['BeamModelMsg'] and msg['beamModelData'] is not None:
            spec = msg['beamModelData']['machineSpecification']
            info = dict(spec['beamInfo'])
            with self.server.lock:
                same = [m['beamInfo']['receiptNmbr'] for m in self.server.machines
                        if m['beamInfo']['beamModelID'] == info['beamModelID']]
                info['receiptNmbr'] = max(same, default=0) + 1
                self.server.machines.append({'beamInfo': info,
                                             'collimatorLimits': spec['collimatorLimits']})
            return self.answer(self.message(T['BeamModelReceivedMsg'], beamInfo=info))
        return False

    def calculate(self, req):
        base = req['base']
        with self.server.lock:
            number = self.server.next_request
            self.server.next_request += 1
        rid = request_id({'calcRequestID': base['calcRequestID'],
                          'patientModelID': base['patientModel']['modelID'],
                          'planID': base['planData']['planID'],
                          'beamModelID': req['machineSpecification']['beamInfo']['beamModelID'],
                          'date': time.ctime(), 'myID': number})
        fault = self.server.fault
        if self.answer(self.message(T['RequestReceivedMsg'], requestID=rid)):
            return True
        if fault == 'error-reply':
            self.send(self.message(T['ErrorMsg'], errorContainer={'texts': ['Calculation refused']}))
            return False
        self.send(self.message(T['CalcStartedMsg']))
        if fault == 'hold':
            self.held.append(rid)
            return False
        if fault == 'cancel-reply':
            self.send(self.message(T['RequestCancelledMsg'], requestID=rid))
            return False
        for percent in self.server.fixture.get('statusSteps', [25.0, 50.0, 75.0]):
            self.send(self.message(T['CalcStatusMsg'], calcStatusData={
                'requestID': rid, 'state': {'state': 1}, 'percentComplete': float(percent)}))
        if fault == 'empty-payload':
            self.send(self.message(T['CalcFinishedMsg']))
            return False
        density = base['patientModel']['densityGrid']['floatGrid']
        grid = density['grid']
        count = grid['width'] * grid['height'] * grid['depth']
        scale = float(self.server.fixture.get('doseScale', 2.0))
        if self.server.fixture.get('doseMode') == 'ramp':
            # Voxel (i, j, k) gets 1 + i + width * (j + height * k): every voxel its own value.
            dose = struct.pack('<%df' % count, *(1.0 + n for n in range(count)))
        else:
            values = struct.unpack('<%df' % count, grid['data'])
            dose = struct.pack('<%df' % count, *(v * scale for v in values))
        if fault == 'wrong-grid':
            grid = dict(grid, width=grid['width'] + 1)
            dose = struct.pack('<%df' % (grid['width'] * grid['height'] * grid['depth']),
                               *([0.5] * (grid['width'] * grid['height'] * grid['depth'])))
        result = {'requestID': rid, 'calibrationMethod': base['calibrationMethod'] or {'method': 1},
                  'nominalMinUncertainty': base['nominalMinUncertainty'],
                  'dose': {'floatGrid': {'gridSize': density['gridSize'],
                                         'grid': dict(grid, data=dose)}}}
        self.send(self.message(T['CalcFinishedMsg'], doseResult=result))
        if fault == 'duplicate-result':
            self.send(self.message(T['CalcFinishedMsg'], doseResult=result))
        return False


def bind(port, listen):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(('127.0.0.1', port))
    if listen:
        sock.listen(16)
    return sock


def main():
    parser = argparse.ArgumentParser(description='Stand-in Dosvara calculation server')
    parser.add_argument('--fixture')
    parser.add_argument('--port', type=int, default=11111)
    parser.add_argument('--fallback-port', type=int, default=11112)
    parser.add_argument('--compress', action='store_true')
    parser.add_argument('--fault')
    parser.add_argument('--log')
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument('--record', metavar='DIR')
    mode.add_argument('--answer-at-once', metavar='DIR')
    args = parser.parse_args()
    if args.fault and (args.record or args.answer_at_once):
        parser.error('--fault applies to the usual answers only')
    fixture = {}
    if args.fixture:
        with open(args.fixture, encoding='utf-8') as f:
            fixture = json.load(f)
    if args.record:
        os.makedirs(args.record, exist_ok=True)
    recording = None
    if args.answer_at_once:
        try:
            recording = Recording(args.answer_at_once)
        except (OSError, ValueError, KeyError) as e:
            parser.error('--answer-at-once: %s' % e)
    server = Server(fixture, args.compress, args.fault, args.log, args.record, recording)
    refuse_primary = args.fault in ('refuse-primary', 'refuse-both')
    primary = bind(args.port, listen=not refuse_primary)
    # The fallback port is always bound so that its number is known and nobody else
    # answers on it; it listens only when the first port refuses.
    fallback = bind(args.fallback_port, listen=args.fault == 'refuse-primary')
    print('READY ' + json.dumps({'port': primary.getsockname()[1],
                                 'fallbackPort': fallback.getsockname()[1]}), flush=True)
    listener = fallback if args.fault == 'refuse-primary' else primary
    if args.fault == 'refuse-both':
        threading.Event().wait()
    server.serve(listener)


if __name__ == '__main__':
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
