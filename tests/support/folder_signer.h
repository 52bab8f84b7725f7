// osslsigncode and openssl run on files in one test folder, as a release
// pipeline signs: a throw-away key and self-signed certificate, then sign and
// verify calls. Each call gives the tool's exit code. Shared by the unit and
// the process-level tests.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

namespace tarvex_signing {

// Runs `command` in a shell with its output dropped; gives its exit code.
inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// `folder`/`name`, quoted for the shell.
inline std::string QuotedIn(const std::string& folder, const std::string& name) {
    std::string text = "'";  // built piecewise: GCC 12 warns wrongly on "'" + ... + "'"
    text += folder + "/" + name;
    text += '\'';
    return text;
}

inline bool HaveSigningTools() {
    return std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
}

class FolderSigner {
public:
    explicit FolderSigner(std::string folder) : folder_(std::move(folder)) {}

    // The key.pem and cert.pem every later call signs and verifies with.
    int MakeCertificate() const {
        return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Tarvex Test' -keyout " +
                     Quoted("key.pem") + " -out " + Quoted("cert.pem"));
    }
    // Signs `in` into `out`; `nest` adds a second signature to a signed file.
    int Sign(const std::string& in, const std::string& out, bool nest = false) const {
        return Shell("osslsigncode sign " + std::string(nest ? "-nest " : "") + "-certs " + Quoted("cert.pem") +
                     " -key " + Quoted("key.pem") + " -in " + Quoted(in) + " -out " + Quoted(out));
    }
    int Verify(const std::string& name) const {
        return Shell("osslsigncode verify -CAfile " + Quoted("cert.pem") + " -in " + Quoted(name));
    }

    // The file's path in the folder, quoted for the shell.
    std::string Quoted(const std::string& name) const { return QuotedIn(folder_, name); }

private:
    std::string folder_;
};

}  // namespace tarvex_signing
