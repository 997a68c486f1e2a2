/*
 * Answers settings getters from public fields, so a test can assign a field and the next call
 * through the interface sees the new value. The text getters return references into this object,
 * which therefore has to outlive anyone holding one.
 */
#pragma once
#include <string>

#include "interfaces/ienv.hpp"

// Settings a test can change between calls.
struct FakeEnv : interfaces::IEnv {
  std::string staticVersion = "1";
  bool ga = false;
  // One string stands behind every text setting except the static version, so assigning it changes
  // all of them together.
  std::string empty;

  const std::string& GetAdminEmail() const override { return empty; }
  const std::string& GetAdminPassword() const override { return empty; }
  const std::string& GetAdminUser() const override { return empty; }
  const std::string& GetAppPort() const override { return empty; }
  const std::string& GetDBHost() const override { return empty; }
  const std::string& GetDBName() const override { return empty; }
  const std::string& GetDBPassword() const override { return empty; }
  const std::string& GetDBPort() const override { return empty; }
  const std::string& GetDBUser() const override { return empty; }
  const std::string& GetSMTPHost() const override { return empty; }
  const std::string& GetSMTPPassword() const override { return empty; }
  const std::string& GetSMTPPort() const override { return empty; }
  const std::string& GetSMTPUser() const override { return empty; }
  const std::string& GetStaticVersion() const override { return staticVersion; }
  bool IsGAEnabled() const override { return ga; }
  const std::string& GetSiteDomain() const override { return empty; }
  const http::LoginThrottleSettings& GetLoginThrottle() const override { return loginThrottle; }
  // Returned by reference from the getter above, so a change made here shows through references
  // already handed out.
  http::LoginThrottleSettings loginThrottle;
  const std::string& GetCacheCheckMS() const override { return empty; }
  std::size_t GetMediaCacheBytes() const override { return 0; }
};
