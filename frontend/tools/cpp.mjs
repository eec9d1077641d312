// Small helpers for writing generated C++ sources.
import fs from 'node:fs';
import path from 'node:path';

// One byte of a C++ string literal. Octal escapes are always three digits, so a digit that
// follows is never taken into the escape; "?" is escaped against trigraph readers.
function literalByte(byte) {
  if (byte === 0x22 || byte === 0x5c) return '\\' + String.fromCharCode(byte);
  if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) return String.fromCharCode(byte);
  return '\\' + byte.toString(8).padStart(3, '0');
}

// A C++ string literal of a text (UTF-8).
export function cppString(text) {
  return '"' + Array.from(Buffer.from(text, 'utf8'), literalByte).join('') + '"';
}

// Bytes as concatenated string literals, 96 bytes to a line: an unsigned char array may be
// initialised from one, and compilers read it far faster than a list of numbers.
export function cppLiteralLines(bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 96)
    lines.push('    "' + Array.from(bytes.subarray(i, i + 96), literalByte).join('') + '"');
  return lines.length ? lines.join('\n') : '    ""';
}

// Bytes as the body of a brace initialiser, 24 to a line.
export function cppBytes(bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) lines.push('    ' + Array.from(bytes.subarray(i, i + 24)).join(',') + ',');
  return lines.join('\n');
}

// Writes through a temporary file, so an interrupted build never leaves half a source behind.
export function writeAtomic(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, file);
}

export function argValue(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) {
    console.error(`${path.basename(process.argv[1])}: missing ${name} <value>`);
    process.exit(2);
  }
  return process.argv[i + 1];
}
