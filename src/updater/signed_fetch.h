#pragma once
// A signed update document: the document and its detached signature fetched one after the
// other, the signature checked against the build's public key, the document's bytes returned
// exactly as served. The only diagnostic is the line "[updater] U: <full cause chain>" when the
// document's request gets no response. Runs in the caller's coroutine.

#include "base/result.h"
#include "updater/client.h"
#include "updater/manifest.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vt::updater {

// Failures, in check order: "fetch U: …", "http U: …", "body U: …", "fetch sig S: …",
// "http sig S: …", "sig body S: …", then the signature check's texts.
boost::asio::awaitable<Result<std::string>> fetch_with_signature(const Client& client, std::string document_url,
                                                                 std::string signature_url,
                                                                 std::string public_key);

// The signed "manifest.json" under base_url + "/updates", read. Error: the fetch's text, or
// "manifest parse: " + the reader's.
boost::asio::awaitable<Result<Manifest>> fetch_manifest(const Client& client, const std::string& base_url,
                                                        const std::string& public_key);

}  // namespace vt::updater
