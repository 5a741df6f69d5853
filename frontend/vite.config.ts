import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'

export default defineConfig({
  base: '/',
  plugins: [vue()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: { outDir: '../web-dist', emptyOutDir: true, assetsDir: 'assets' },
  test: { environment: 'jsdom', include: ['src/**/*.test.ts'] },
})
