/*
 * Fetches an update document and its signature and hands the document on only once the signature
 * has been verified. fetch_with_signature makes the two requests in turn, sorting each failure
 * into no response, an HTTP error status or a broken body. fetch_manifest builds the URLs, uses it
 * for the manifest and parses the bytes it returns. Every failure comes back as an error text with
 * a prefix naming the stage.
 */
#include "updater/signed_fetch.h"

#include "base/error_chain.h"
#include "updater/signature.h"

#include <cstdio>

namespace vt::updater {

// The strings are taken by value so that they live in the coroutine frame across both requests;
// client is a reference and must outlive the coroutine.
boost::asio::awaitable<Result<std::string>> fetch_with_signature(const Client& client, std::string document_url,
                                                                 std::string signature_url, std::string public_key)
{
    Got doc = co_await client.get(document_url);
    if (doc.no_response()) {
        std::fprintf(stderr, "[updater] %s: %s\n", document_url.c_str(),
                     error_chain_text(doc.outcome.error().chain).c_str());
        co_return Error{"fetch " + document_url + ": " + failure_description(doc.outcome.error())};
    }
    if (auto status = doc.error_status())
        co_return Error{"http " + document_url + ": " + status_description(*status, document_url)};
    if (doc.body_failed())
        co_return Error{"body " + document_url + ": " + body_description(document_url)};
    // The body is read only after all three failure checks, and it stays unaltered because the
    // signature covers its exact bytes.
    std::string document = std::move(doc.outcome.value().body);

    Got sig = co_await client.get(signature_url);
    if (sig.no_response())
        co_return Error{"fetch sig " + signature_url + ": " + failure_description(sig.outcome.error())};
    if (auto status = sig.error_status())
        co_return Error{"http sig " + signature_url + ": " + status_description(*status, signature_url)};
    if (sig.body_failed())
        co_return Error{"sig body " + signature_url + ": " + body_description(signature_url)};

    if (auto checked = verify_signature(document, response_text(sig.outcome.value()), public_key); !checked)
        co_return checked.error();
    co_return document;
}

// All three arguments are references used after a suspension, so the caller has to keep them alive
// until the result arrives.
boost::asio::awaitable<Result<Manifest>> fetch_manifest(const Client& client, const std::string& base_url,
                                                        const std::string& public_key)
{
    const std::string url = base_url + "/updates/manifest.json";
    const std::string sig_url = url + ".sig";
    auto document = co_await fetch_with_signature(client, url, sig_url, public_key);
    if (!document)
        co_return document.error();
    // Parsing comes after verification, so the JSON reader sees only bytes that the key has
    // signed.
    auto manifest = Manifest::from_json(document.value());
    if (!manifest)
        co_return Error{"manifest parse: " + manifest.error().text};
    co_return manifest;
}

}  // namespace vt::updater
