# Starts and stops Debian's nginx on loopback with its own configuration in a
# scratch directory. Sourced by the benchmark scripts:
#
#   source bench/nginx.sh
#   nginx_start <work-dir> <www-root>   # sets nginx_pid, nginx_port, nginx_base
#   nginx_stop                          # safe to call twice
#
# NGINX overrides the binary (default /usr/sbin/nginx); NGINX_SERVER_EXTRA,
# when set, is added inside the server block (extra locations).

NGINX=${NGINX:-/usr/sbin/nginx}
nginx_pid=""
nginx_port=""
nginx_base=""

nginx_check() {
  [[ -x "$NGINX" ]] || { echo "nginx not found at $NGINX" >&2; return 1; }
}

# A free port on 127.0.0.1, chosen by the kernel.
nginx_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx_start <work-dir> <www-root> [port]
nginx_start() {
  local dir="$1/nginx" www="$2"
  nginx_port=${3:-$(nginx_free_port)}
  mkdir -p "$dir/tmp" "$dir/logs"
  cat >"$dir/nginx.conf" <<EOF
user root;
worker_processes 4;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 1024; }
http {
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
${NGINX_SERVER_EXTRA:-}
  }
}
EOF
  "$NGINX" -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf"
  for _ in $(seq 50); do [[ -s "$dir/nginx.pid" ]] && break; sleep 0.1; done
  [[ -s "$dir/nginx.pid" ]] || { echo "nginx did not start (see $dir/logs/error.log)" >&2; return 1; }
  nginx_pid=$(cat "$dir/nginx.pid")
  nginx_base="http://127.0.0.1:$nginx_port"
}

nginx_stop() {
  if [[ -n "$nginx_pid" ]]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    nginx_pid=""
  fi
}
