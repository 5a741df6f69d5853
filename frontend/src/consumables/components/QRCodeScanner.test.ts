import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import QRCodeScanner from './QRCodeScanner.vue'

function fakeCamera() {
  const tracks = [{ stop: vi.fn() }]
  const stream = { getTracks: () => tracks } as unknown as MediaStream
  const getUserMedia = vi.fn(async () => stream)
  const enumerateDevices = vi.fn(async () => [
    { kind: 'videoinput', deviceId: 'front', label: 'Front' },
    { kind: 'videoinput', deviceId: 'rear', label: 'Back Camera' },
  ])
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia, enumerateDevices }, configurable: true })
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  return { tracks, getUserMedia }
}

afterEach(() => vi.restoreAllMocks())

describe('QRCodeScanner', () => {
  it('starts the rear camera, and stops it when closed and when unmounted', async () => {
    const cam = fakeCamera()
    const w = mount(QRCodeScanner, { props: { modelValue: true }, attachTo: document.body })
    await flushPromises()
    expect(cam.getUserMedia).toHaveBeenCalledTimes(1)
    const video = (cam.getUserMedia.mock.calls[0] as unknown as [MediaStreamConstraints])[0].video as MediaTrackConstraints
    expect(video.deviceId).toEqual({ exact: 'rear' })
    expect(video.width).toEqual({ ideal: 1280 })
    await w.setProps({ modelValue: false })
    expect(cam.tracks[0].stop).toHaveBeenCalledTimes(1)

    await w.setProps({ modelValue: true })
    await flushPromises()
    expect(cam.getUserMedia).toHaveBeenCalledTimes(2)
    w.unmount()
    expect(cam.tracks[0].stop).toHaveBeenCalledTimes(2)
  })

  it('reports typed text as a scan, trimmed', async () => {
    fakeCamera()
    const w = mount(QRCodeScanner, { props: { modelValue: true }, attachTo: document.body })
    await flushPromises()
    const input = document.body.querySelector('[data-test="scanner-manual"]') as HTMLInputElement
    input.value = '  CS240001|x  '
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    input.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }))
    await flushPromises()
    expect(w.emitted('scan')).toEqual([['CS240001|x']])
    w.unmount()
  })
})
