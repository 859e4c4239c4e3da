// A libimobiledevice AFC client for the simulator's tests, opened the way the
// plugin opens one: device, lockdown handshake, "com.apple.afc2" with a
// fall-back to "com.apple.afc", AFC client. Every handle is freed with it.
#pragma once

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace drovik::test {

class AfcTestClient {
public:
    // Each step needs the one before it: device, lockdown handshake, service, AFC client. The
    // destructor does not run when a constructor throws, so every failure path frees what was made
    // so far itself.
    explicit AfcTestClient(const std::string& udid)
    {
        if (idevice_error_t e = idevice_new(&device_, udid.c_str()); e != IDEVICE_E_SUCCESS)
            throw std::runtime_error("idevice_new: " + std::to_string(e));
        lockdownd_client_t lockdown = nullptr;
        if (lockdownd_error_t e = lockdownd_client_new_with_handshake(device_, &lockdown, "simdevice-test");
            e != LOCKDOWN_E_SUCCESS) {
            Free();
            throw std::runtime_error("lockdown handshake: " + std::to_string(e));
        }
        lockdownd_service_descriptor_t service = nullptr;
        // service_ keeps the name of whichever service started, and Service() reports it.
        service_ = "com.apple.afc2";
        if (lockdownd_start_service(lockdown, service_.c_str(), &service) != LOCKDOWN_E_SUCCESS) {
            service_ = "com.apple.afc";
            if (lockdownd_error_t e = lockdownd_start_service(lockdown, service_.c_str(), &service);
                e != LOCKDOWN_E_SUCCESS) {
                lockdownd_client_free(lockdown);
                Free();
                throw std::runtime_error("start service: " + std::to_string(e));
            }
        }
        // The descriptor and the lockdown client are released whatever afc_client_new returns;
        // only device_ and afc_ live on.
        afc_error_t e = afc_client_new(device_, service, &afc_);
        lockdownd_service_descriptor_free(service);
        lockdownd_client_free(lockdown);
        if (e != AFC_E_SUCCESS) {
            Free();
            throw std::runtime_error("afc_client_new: " + std::to_string(e));
        }
    }
    ~AfcTestClient() { Free(); }
    AfcTestClient(const AfcTestClient&) = delete;
    AfcTestClient& operator=(const AfcTestClient&) = delete;

    afc_client_t Get() const { return afc_; }
    const std::string& Service() const { return service_; }

    // names is cleared even when the read fails; entries are copied out before the library list is
    // freed, and the library's error is returned as is.
    afc_error_t List(const std::string& path, std::vector<std::string>& names) const
    {
        char** list = nullptr;
        afc_error_t e = afc_read_directory(afc_, path.c_str(), &list);
        names.clear();
        for (char** p = list; p && *p; ++p)
            names.emplace_back(*p);
        if (list)
            afc_dictionary_free(list);
        return e;
    }

    // The list alternates key and value up to a null entry; the loop stops at a key with no value,
    // and a repeated key keeps its last value.
    afc_error_t Info(const std::string& path, std::map<std::string, std::string>& info) const
    {
        char** list = nullptr;
        afc_error_t e = afc_get_file_info(afc_, path.c_str(), &list);
        info.clear();
        for (char** p = list; p && p[0] && p[1]; p += 2)
            info[p[0]] = p[1];
        if (list)
            afc_dictionary_free(list);
        return e;
    }

    // The whole file in blocks of `block` bytes, as a copy loop reads it.
    afc_error_t ReadAll(const std::string& path, std::string& bytes, uint32_t block = 65536) const
    {
        // Reads until a read fails or returns 0 bytes, e.g. 150000 bytes with the default block
        // come as 65536, 65536 and 18928, then 0. Close is always tried, and a read error takes
        // precedence over a close error.
        bytes.clear();
        uint64_t handle = 0;
        if (afc_error_t e = afc_file_open(afc_, path.c_str(), AFC_FOPEN_RDONLY, &handle); e != AFC_E_SUCCESS)
            return e;
        std::string buffer(block, '\0');
        afc_error_t result = AFC_E_SUCCESS;
        for (;;) {
            uint32_t got = 0;
            result = afc_file_read(afc_, handle, buffer.data(), block, &got);
            if (result != AFC_E_SUCCESS || got == 0)
                break;
            bytes.append(buffer, 0, got);
        }
        afc_error_t closed = afc_file_close(afc_, handle);
        return result != AFC_E_SUCCESS ? result : closed;
    }

    // Writes in blocks of at most block bytes and stops at the first failing write. An empty
    // string opens and closes the file without writing, which leaves an empty file.
    afc_error_t WriteAll(const std::string& path, const std::string& bytes, uint32_t block = 65536) const
    {
        uint64_t handle = 0;
        if (afc_error_t e = afc_file_open(afc_, path.c_str(), AFC_FOPEN_WRONLY, &handle); e != AFC_E_SUCCESS)
            return e;
        afc_error_t result = AFC_E_SUCCESS;
        for (std::size_t done = 0; done < bytes.size() && result == AFC_E_SUCCESS;) {
            uint32_t size = static_cast<uint32_t>(std::min<std::size_t>(block, bytes.size() - done));
            uint32_t written = 0;
            result = afc_file_write(afc_, handle, bytes.data() + done, size, &written);
            done += size;
        }
        afc_error_t closed = afc_file_close(afc_, handle);
        return result != AFC_E_SUCCESS ? result : closed;
    }

private:
    // Frees the AFC client before the device it runs on; nulling both makes a second call do
    // nothing.
    void Free()
    {
        if (afc_)
            afc_client_free(afc_);
        afc_ = nullptr;
        if (device_)
            idevice_free(device_);
        device_ = nullptr;
    }

    idevice_t device_ = nullptr;
    afc_client_t afc_ = nullptr;
    std::string service_;
};

} // namespace drovik::test
