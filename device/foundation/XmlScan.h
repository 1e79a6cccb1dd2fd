// The scan of an XML property list that comes before libplist parses it. libplist recurses once
// per nested element, and reads an integer's text with strtoull in base 0 ("010" as 8, "1_0" as
// 1, "12abc" as 12, a number past 64 bits as the largest one); the scan bounds the elements and
// reads each integer as the platform does first.
#pragma once

#include <string>
#include <string_view>

namespace device {

// Whether libplist may parse `bytes`: the elements nest no deeper than the bounds allow and are
// no more than the device holds, and each <integer> holds a text that the platform reads as an
// integer: spaces, an optional sign, spaces, a decimal number or a 0x hexadecimal one, spaces;
// at most 2^64 - 1, and at most 2^63 below zero (comments, processing instructions, CDATA and
// the document type are skipped). When some integer's text is not its plain decimal already,
// `rewritten` receives a copy of `bytes` with each one written so, to be parsed in place of
// `bytes`.
bool scanXmlPlist(std::string_view bytes, std::string& rewritten);

}  // namespace device
