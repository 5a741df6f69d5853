import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { fileURLToPath, URL } from 'node:url'
import { desktopBuildManifest } from './build-tools/desktopBuildManifest.ts'
import { iconNames } from './build-tools/iconNames.ts'

export default defineConfig({
  base: '/',
  plugins: [
    vue(),
    // Element Plus components are imported where templates use them, with their styles
    Components({
      dts: false,
      dirs: [],
      resolvers: [ElementPlusResolver({ importStyle: 'css' })],
    }),
    iconNames(),
    desktopBuildManifest({ version: '0.2.118' }),
  ],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: '../web-dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 1500,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    // Element Plus style imports are CSS files: let Vite transform them instead of Node
    server: { deps: { inline: ['element-plus'] } },
  },
})
