// How the server keeps a user's password: as the ELF hash the login mixes into the scrambling
// seed, written "elf:XXXXXXXX" (eight hex digits).
//
// The password never travels: the client XORs the seed of the login reply with the hash of the
// password, and the server must build the same key table to read the login check. So the hash is
// exactly what the server needs, and all it can use; a salted digest of the password could not be
// turned into it. Anyone who knows the hash can log in with a client of their own, so the file
// that holds it is as private as a password file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zesrv {

// "elf:" and the hash of the password's bytes (Windows-1252), eight upper-case hex digits.
std::string FormatPasswordHash(const std::string& password);

// The hash of a stored "elf:XXXXXXXX" value (prefix and digits in either case, blanks around it
// ignored); nothing for any other text, so a password written in the clear is never taken.
std::optional<uint32_t> ParsePasswordHash(const std::string& text);

}  // namespace zesrv
