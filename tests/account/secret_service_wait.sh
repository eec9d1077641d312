# Sourced by the test session scripts: wait_for_secret_service SECONDS [locked] returns once a
# Secret Service owns its name on the session bus and its default collection exists and is
# unlocked (or locked, with "locked"), or fails after SECONDS. Asked in this order, nothing is
# bus-activated.
secret_service_ready() {
  local collection
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true || return 1
  collection=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | sed -n "s/^(objectpath '\(.*\)',)$/\1/p")
  [ -n "$collection" ] && [ "$collection" != / ] || return 1
  gdbus call --session --dest org.freedesktop.secrets --object-path "$collection" \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null | grep -q "$1"
}
wait_for_secret_service() {
  local deadline=$((SECONDS + $1)) locked=false
  [ "${2:-}" != locked ] || locked=true
  until secret_service_ready "$locked"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
